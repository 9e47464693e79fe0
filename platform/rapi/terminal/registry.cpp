/*
 * Keeps the registry as a map from case-folded path to key and carries out the key and value calls
 * on it. Calls that take a subkey go through Resolve, which joins it to the parent's path as
 * written; the folded result is the map key. A change is made on a copy of the map and handed to
 * Commit, which saves the copy's whole text before it replaces keys_. Parse reads the form that
 * TextOf writes, so the two must change together.
 */
#include "registry.h"

#include <cstdio>
#include <sstream>

#include "ce/code_page.h"
#include "rapi/rapi.h"
#include "registry_names.h"

namespace rapi::terminal {
namespace {

constexpr uint32_t kErrorBadPathName = 161;

// The name serves twice: folded, it is the root's map key; as written, it starts the paths Resolve
// builds while the root has no entry of its own.
struct Root {
  uint32_t handle;
  const char* name;
};
constexpr Root kRoots[] = {{kHkeyClassesRoot, "HKEY_CLASSES_ROOT"},
                           {kHkeyCurrentUser, "HKEY_CURRENT_USER"},
                           {kHkeyLocalMachine, "HKEY_LOCAL_MACHINE"},
                           {kHkeyUsers, "HKEY_USERS"}};

// Only A to Z change. The bytes of a multi-byte UTF-8 character are left alone, so names that
// differ in the case of an accented letter stay two names.
std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool HasControl(const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; }

std::string Hex(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<std::vector<uint8_t>> Unhex(const std::string& text) {
  // Two digits make one byte, so "0a0b0c" gives three. An odd count is refused, while empty text
  // gives an empty value, not a failure.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    if (std::sscanf(text.substr(i, 2).c_str(), "%2x", &v) != 1) return std::nullopt;
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// A REG_SZ value as readable text: its UTF-16 without the terminating zero.
std::optional<std::string> SzText(const std::vector<uint8_t>& data) {
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string wide;
  for (size_t i = 0; i + 1 < data.size(); i += 2) wide += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  // The bytes 41 00 00 00 become "A". A zero still there after this lies inside the text, and such
  // data is refused here so that TextOf writes it as hex.
  if (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  if (wide.find(u'\0') != std::u16string::npos) return std::nullopt;
  auto text = ce::Utf16ToUtf8(wide);
  // A line feed would end the line early and Parse drops a carriage return at its end, so text
  // holding either is left to the hex form.
  if (!text || HasControl(*text)) return std::nullopt;
  return text;
}

// Low byte first, then a terminating zero unit: "A" gives 41 00 00 00, the form SzText takes
// apart.
std::vector<uint8_t> SzData(const std::u16string& wide) {
  std::vector<uint8_t> out;
  for (char16_t c : wide) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

bool Registry::Parse(std::string_view text, const std::string& origin, std::string* error) {
  // Filled aside and moved into keys_ only after the last line, so a text that fails halfway
  // leaves the registry as it was.
  Keys keys;
  std::istringstream in{std::string(text)};
  std::string line;
  // Points into a map node, which stays where it is while later keys are inserted.
  Key* current = nullptr;
  bool escaped = false;
  auto name = [&](std::string_view part) -> std::optional<std::string> {
    return escaped ? DecodeRegistryName(part) : std::optional<std::string>(part);
  };
  auto fail = [&](int number, const char* what) {
    *error = origin + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && line == kRegistryHeader) escaped = true;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      auto path = name(std::string_view(line).substr(1, line.size() - 2));
      if (!path) return fail(number, "unreadable key");
      // A key named twice, in whatever ASCII case, is one entry: its values add up and the last
      // spelling of the path stays.
      Key& key = keys[Fold(*path)];
      key.path = *path;
      current = &key;
      continue;
    }
    size_t tab1 = line.find('\t');
    // For "Other<TAB>hex:3<TAB>0a0b0c" the tabs are at 5 and 11, so the type is "hex:3" and the
    // data starts at 12. Further tabs belong to the data.
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (current == nullptr || tab2 == std::string::npos) return fail(number, "not a key or value line");
    Value value;
    auto valueName = name(std::string_view(line).substr(0, tab1));
    std::string type = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string data = line.substr(tab2 + 1);
    std::optional<std::vector<uint8_t>> bytes;
    if (type == "sz") {
      value.type = kRegSz;
      if (auto wide = ce::Utf8ToUtf16(data)) bytes = SzData(*wide);
    } else if (type.rfind("hex:", 0) == 0 && std::sscanf(type.c_str() + 4, "%u", &value.type) == 1) {
      bytes = Unhex(data);
    }
    if (!bytes || !valueName) return fail(number, "unreadable value");
    value.name = std::move(*valueName);
    value.data = std::move(*bytes);
    current->values.push_back(std::move(value));
  }
  keys_ = std::move(keys);
  return true;
}

std::string Registry::TextOf(const Keys& keys) {
  std::ostringstream out;
  out << kRegistryHeader << '\n';
  for (const auto& [folded, key] : keys) {
    out << '[' << EncodeRegistryName(key.path) << "]\n";
    for (const Value& v : key.values) {
      std::optional<std::string> text = v.type == kRegSz ? SzText(v.data) : std::nullopt;
      std::string name = EncodeRegistryName(v.name);
      if (text) out << name << "\tsz\t" << *text << '\n';
      else out << name << "\thex:" << v.type << '\t' << Hex(v.data) << '\n';
    }
  }
  return out.str();
}

std::string Registry::Text() const { return TextOf(keys_); }

bool Registry::Commit(Keys next) {
  // The save comes first: if it fails, keys_ still matches what the store kept.
  if (!store_.Save(TextOf(next))) return false;
  keys_ = std::move(next);
  return true;
}

std::optional<std::string> Registry::RootKey(uint32_t hkey) {
  for (const Root& root : kRoots)
    if (root.handle == hkey) return Fold(root.name);
  return std::nullopt;
}

std::optional<std::string> Registry::Resolve(const std::string& parent, const std::u16string& subKey,
                                             uint32_t* error) const {
  std::string base;
  // A root may have no entry in the map until something is written to it, so the fixed names are
  // tried next. A deeper key that has been deleted is found in neither place and gives the invalid
  // handle error.
  if (auto key = keys_.find(parent); key != keys_.end()) base = key->second.path;
  for (const Root& root : kRoots)
    if (base.empty() && Fold(root.name) == parent) base = root.name;
  if (base.empty()) {
    *error = kErrorInvalidHandle;
    return std::nullopt;
  }
  auto utf8 = ce::Utf16ToUtf8(subKey);
  if (!utf8 || utf8->find('\0') != std::string::npos) {
    *error = kErrorBadPathName;
    return std::nullopt;
  }
  std::string path = base;
  std::stringstream parts(*utf8);
  // Empty parts are dropped: "Software\\Orvel\" under HKEY_USERS gives
  // "HKEY_USERS\Software\Orvel". An empty subkey gives the parent's own path, which SetValue
  // relies on.
  for (std::string part; std::getline(parts, part, '\\');)
    if (!part.empty()) path += "\\" + part;
  return path;
}

uint32_t Registry::OpenKey(const std::string& parent, const std::u16string& subKey, std::string* key) const {
  uint32_t error = 0;
  auto path = Resolve(parent, subKey, &error);
  if (!path) return error;
  std::string folded = Fold(*path);
  // A path without a backslash is a root, which opens even when the map has no entry for it.
  bool isRoot = path->find('\\') == std::string::npos;
  if (!isRoot && keys_.find(folded) == keys_.end()) return kErrorFileNotFound;
  *key = folded;
  return kErrorSuccess;
}

uint32_t Registry::CreateKey(const std::string& parent, const std::u16string& subKey, std::string* key,
                             uint32_t* disposition) {
  uint32_t error = 0;
  auto path = Resolve(parent, subKey, &error);
  if (!path) return error;
  std::string folded = Fold(*path);
  if (keys_.count(folded)) {
    *disposition = kRegOpenedExistingKey;
    *key = folded;
    return kErrorSuccess;
  }
  // Every key on the way exists afterwards, as on the terminal.
  Keys next = keys_;
  // For "HKEY_USERS\A\B" the cuts are 10, 12 and npos, giving the root, "HKEY_USERS\A" and the
  // whole path. The break must come before the next step, since npos + 1 wraps to 0 and would
  // start over.
  for (size_t cut = path->find('\\');; cut = path->find('\\', cut + 1)) {
    std::string part = path->substr(0, cut);
    Key& k = next[Fold(part)];
    // A key that was already there keeps its spelling; only one just inserted has an empty path.
    if (k.path.empty()) k.path = part;
    if (cut == std::string::npos) break;
  }
  if (!Commit(std::move(next))) return kErrorWriteFault;
  *disposition = kRegCreatedNewKey;
  *key = folded;
  return kErrorSuccess;
}

uint32_t Registry::SetValue(const std::string& key, const std::u16string& name, uint32_t type,
                            const std::vector<uint8_t>& data) {
  uint32_t error = 0;
  auto path = Resolve(key, u"", &error);
  if (!path) return error;
  auto utf8 = ce::Utf16ToUtf8(name);
  if (!utf8 || utf8->find('\0') != std::string::npos) return kErrorInvalidParameter;
  Keys next = keys_;
  // This may insert a root's first entry, so the path is set as well; without it TextOf would
  // write an empty key name.
  Key& k = next[key];
  k.path = *path;
  Value* slot = nullptr;
  for (Value& v : k.values)
    if (Fold(v.name) == Fold(*utf8)) slot = &v;
  if (slot == nullptr) slot = &k.values.emplace_back();
  // An overwritten value keeps its place in the list, and so its EnumValue index, but takes the
  // new spelling of its name.
  slot->name = *utf8;
  slot->type = type;
  slot->data = data;
  return Commit(std::move(next)) ? kErrorSuccess : kErrorWriteFault;
}

namespace {

constexpr uint32_t kErrorNoMoreItems = 259;

bool IsChild(const std::string& parent, const std::string& folded) {
  // Direct children only: under "hkey_users", "hkey_users\a" matches, while "hkey_users\a\b" has a
  // second backslash and "hkey_users2\a" lacks one right after the parent.
  return folded.size() > parent.size() + 1 && folded.compare(0, parent.size(), parent) == 0 &&
         folded[parent.size()] == '\\' && folded.find('\\', parent.size() + 1) == std::string::npos;
}

}  // namespace

uint32_t Registry::QueryValue(const std::string& key, const std::u16string& name, uint32_t* type,
                              std::vector<uint8_t>* data) const {
  auto k = keys_.find(key);
  // A root without an entry simply has no values; a deeper path that is missing was deleted after
  // it was opened.
  if (k == keys_.end()) return key.find('\\') == std::string::npos ? kErrorFileNotFound : kErrorInvalidHandle;
  auto utf8 = ce::Utf16ToUtf8(name);
  if (!utf8) return kErrorInvalidParameter;
  for (const Value& v : k->second.values) {
    if (Fold(v.name) != Fold(*utf8)) continue;
    *type = v.type;
    *data = v.data;
    return kErrorSuccess;
  }
  return kErrorFileNotFound;
}

uint32_t Registry::EnumKey(const std::string& key, uint32_t index, std::u16string* name) const {
  uint32_t at = 0;
  for (const auto& [folded, k] : keys_) {
    if (!IsChild(key, folded)) continue;
    // Counts the direct children in order of folded path. Nothing is remembered between calls, so
    // creating or deleting a subkey shifts the indexes after it.
    if (at++ != index) continue;
    auto units = ce::Utf8ToUtf16(k.path.substr(k.path.rfind('\\') + 1));
    if (!units) return kErrorGenFailure;
    *name = *units;
    return kErrorSuccess;
  }
  return kErrorNoMoreItems;
}

uint32_t Registry::EnumValue(const std::string& key, uint32_t index, std::u16string* name, uint32_t* type,
                             std::vector<uint8_t>* data) const {
  auto k = keys_.find(key);
  // A key without an entry reads as one with no values, so a root not yet written to ends the
  // enumeration at once.
  if (k == keys_.end() || index >= k->second.values.size()) return kErrorNoMoreItems;
  const Value& v = k->second.values[index];
  auto units = ce::Utf8ToUtf16(v.name);
  if (!units) return kErrorGenFailure;
  *name = *units;
  *type = v.type;
  *data = v.data;
  return kErrorSuccess;
}

uint32_t Registry::DeleteKey(const std::string& parent, const std::u16string& subKey) {
  uint32_t error = 0;
  auto path = Resolve(parent, subKey, &error);
  if (!path) return error;
  std::string folded = Fold(*path);
  if (folded.find('\\') == std::string::npos) return kErrorAccessDenied;  // a root stays
  if (!keys_.count(folded)) return kErrorFileNotFound;
  Keys next = keys_;
  std::erase_if(next, [&](const auto& entry) {
    // The added backslash keeps siblings: deleting "hkey_users\a" takes "hkey_users\a\b" but not
    // "hkey_users\ab".
    return entry.first == folded || entry.first.rfind(folded + "\\", 0) == 0;
  });
  return Commit(std::move(next)) ? kErrorSuccess : kErrorWriteFault;
}

uint32_t Registry::DeleteValue(const std::string& key, const std::u16string& name) {
  auto k = keys_.find(key);
  auto utf8 = ce::Utf16ToUtf8(name);
  if (!utf8) return kErrorInvalidParameter;
  if (k == keys_.end()) return kErrorFileNotFound;
  Keys next = keys_;
  auto& values = next[key].values;
  size_t before = values.size();
  std::erase_if(values, [&](const Value& v) { return Fold(v.name) == Fold(*utf8); });
  // Nothing matched, so the copy is dropped without a save.
  if (values.size() == before) return kErrorFileNotFound;
  return Commit(std::move(next)) ? kErrorSuccess : kErrorWriteFault;
}

}  // namespace rapi::terminal
