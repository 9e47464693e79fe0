#pragma once
// The simulated terminal's registry: keys under the four predefined roots, values as bytes
// with a type, names compared without regard to ASCII letter case. Every change is saved
// through its store before it is kept: a change whose save failed is answered as failed and
// leaves nothing behind, so a retry meets the registry as it was. The text form:
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Today\Keys\112]
//   Default<TAB>sz<TAB>Orvel
//   Other<TAB>hex:3<TAB>0a0b0c
//
// Names are escaped as registry_names.h says, so that any name survives the file.
//
// Keys are named here by their key path, as OpenKey and CreateKey give it; who holds which key
// open is the caller's business (handle_table.h). Not thread-safe; the terminal holds its lock
// around every call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry_file.h"

namespace rapi::terminal {

class Registry {
 public:
  explicit Registry(RegistryStore& store) : store_(store) {}

  // Replaces the registry with the one `text` holds; false when it cannot be parsed, with
  // `*error` saying where (`origin`: the file's name).
  bool Parse(std::string_view text, const std::string& origin, std::string* error);
  // The text form of the registry as it is.
  std::string Text() const;

  // The key path of a predefined root (kHkeyCurrentUser...); nothing for any other value.
  static std::optional<std::string> RootKey(uint32_t hkey);

  // Error codes as the Remote API returns them, 0 on success. `parent` is a key path that
  // RootKey, OpenKey or CreateKey gave; `*key` receives the key path opened.
  uint32_t OpenKey(const std::string& parent, const std::u16string& subKey, std::string* key) const;
  uint32_t CreateKey(const std::string& parent, const std::u16string& subKey, std::string* key, uint32_t* disposition);
  uint32_t SetValue(const std::string& key, const std::u16string& name, uint32_t type, const std::vector<uint8_t>& data);
  uint32_t QueryValue(const std::string& key, const std::u16string& name, uint32_t* type,
                      std::vector<uint8_t>* data) const;
  // The subkey or value at `index` in the order kept; ERROR_NO_MORE_ITEMS past the last.
  uint32_t EnumKey(const std::string& key, uint32_t index, std::u16string* name) const;
  uint32_t EnumValue(const std::string& key, uint32_t index, std::u16string* name, uint32_t* type,
                     std::vector<uint8_t>* data) const;
  // Deletes the subkey with every key beneath it, as the device does.
  uint32_t DeleteKey(const std::string& parent, const std::u16string& subKey);
  uint32_t DeleteValue(const std::string& key, const std::u16string& name);

 private:
  struct Value {
    std::string name;  // UTF-8
    uint32_t type = 0;
    std::vector<uint8_t> data;
  };
  struct Key {
    std::string path;  // UTF-8, "HKEY_CURRENT_USER\Software\..."
    std::vector<Value> values;
  };
  using Keys = std::map<std::string, Key>;  // by case-folded path

  static std::string TextOf(const Keys& keys);
  // The full path (as written) of `subKey` beneath `parent`; nothing (error set) when bad.
  std::optional<std::string> Resolve(const std::string& parent, const std::u16string& subKey, uint32_t* error) const;
  // Saves `next` and keeps it; false (nothing changed) when the save failed.
  bool Commit(Keys next);

  RegistryStore& store_;
  Keys keys_;
};

}  // namespace rapi::terminal
