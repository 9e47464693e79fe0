#pragma once
// The simulated terminal's registry: keys under the four predefined roots, values as bytes
// with a type, names compared without regard to ASCII letter case. Kept in a readable text
// file that is rewritten after every change, so it survives restarts:
//
//   [HKEY_CURRENT_USER\Software\Microsoft\Today\Keys\112]
//   Default<TAB>sz<TAB>Orvel
//   Other<TAB>hex:3<TAB>0a0b0c
//
// Names are escaped as registry_names.h says, so that any name survives the file.
// Not thread-safe; the terminal holds its lock around every call.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rapi::terminal {

class Registry {
 public:
  // Reads `file` when it exists; a missing file is an empty registry. False when the file
  // exists but cannot be read or parsed (`*error` says where).
  bool Load(const std::string& file, std::string* error);

  // Error codes as the Remote API returns them; 0 on success. `*key` receives a handle.
  uint32_t OpenKey(uint32_t parent, const std::u16string& subKey, uint32_t* key);
  uint32_t CreateKey(uint32_t parent, const std::u16string& subKey, uint32_t* key, uint32_t* disposition);
  uint32_t SetValue(uint32_t key, const std::u16string& name, uint32_t type, const std::vector<uint8_t>& data);
  uint32_t CloseKey(uint32_t key);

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

  std::optional<std::string> Resolve(uint32_t parent, const std::u16string& subKey, uint32_t* error) const;
  uint32_t NewHandle(const std::string& foldedPath);
  bool Save();

  std::string file_;
  std::map<std::string, Key> keys_;          // by case-folded path
  std::map<uint32_t, std::string> handles_;  // open key -> case-folded path
  uint32_t lastHandle_ = 0x1000;
};

}  // namespace rapi::terminal
