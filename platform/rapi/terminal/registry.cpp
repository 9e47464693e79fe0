/*
 * Keeps the registry in memory as a map from case-folded path to key and writes the whole of it to
 * a text file when a key is created or a value set. A handle stands for a folded path: Resolve
 * joins the path behind the parent handle with the subkey, and the folded result finds the key.
 * Load has to run first, because it sets the file name that Save writes to. Handles are not
 * written to the file, so they end with the process.
 */
#include "registry.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ce/code_page.h"
#include "rapi/rapi.h"
#include "registry_names.h"

namespace rapi::terminal {
namespace {

constexpr uint32_t kErrorBadPathName = 161;

struct Root {
  uint32_t handle;
  const char* name;
};
constexpr Root kRoots[] = {{kHkeyClassesRoot, "HKEY_CLASSES_ROOT"},
                           {kHkeyCurrentUser, "HKEY_CURRENT_USER"},
                           {kHkeyLocalMachine, "HKEY_LOCAL_MACHINE"},
                           {kHkeyUsers, "HKEY_USERS"}};

// Only the ASCII letters change. The bytes of longer UTF-8 sequences are all 0x80 or above, so
// they pass through untouched.
std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// These three characters would break the line and tab structure of the file, so SzText refuses
// text that holds one.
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
  // Two digits make one byte, so "0a0b0c" gives 10, 11, 12 and an odd count is an error. Empty
  // text is a valid value without data.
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
  // Nothing is returned for data that a text line cannot carry, such as an odd byte count or a
  // zero in the middle; Save then writes the value as hex.
  if (data.size() % 2 != 0) return std::nullopt;
  std::u16string wide;
  // The low byte comes first: 4f 00 is U+004F, the letter O.
  for (size_t i = 0; i + 1 < data.size(); i += 2) wide += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  if (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  if (wide.find(u'\0') != std::u16string::npos) return std::nullopt;
  auto text = ce::Utf16ToUtf8(wide);
  if (!text || HasControl(*text)) return std::nullopt;
  return text;
}

// The reverse of SzText: it puts back the terminating zero that the file leaves out, so "O"
// becomes 4f 00 00 00.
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

bool Registry::Load(const std::string& file, std::string* error) {
  file_ = file;
  keys_.clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // The name is already kept in file_, so the first Save creates the missing file.
    if (!std::filesystem::exists(file)) return true;
    *error = file + ": cannot be read";
    return false;
  }
  std::string line;
  Key* current = nullptr;
  bool escaped = false;
  // `escaped` is captured by reference, so names are decoded from the moment the header line has
  // been seen.
  auto name = [&](std::string_view text) -> std::optional<std::string> {
    return escaped ? DecodeRegistryName(text) : std::optional<std::string>(text);
  };
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The header itself starts with '#', so the next line skips it like a comment.
    if (number == 1 && line == kRegistryHeader) escaped = true;
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      auto path = name(std::string_view(line).substr(1, line.size() - 2));
      if (!path) {
        *error = file + ":" + std::to_string(number) + ": unreadable key";
        return false;
      }
      // Key lines that differ only in case share one entry, and the last spelling wins. Map nodes
      // do not move on insertion, so `current` stays valid.
      Key& key = keys_[Fold(*path)];
      key.path = *path;
      current = &key;
      continue;
    }
    // The first two tabs split the line: in "Default<TAB>sz<TAB>Orvel" they are at 7 and 10, which
    // leaves the type "sz" and the data "Orvel". A value line before the first key line is refused
    // below.
    size_t tab1 = line.find('\t');
    size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (current == nullptr || tab2 == std::string::npos) {
      *error = file + ":" + std::to_string(number) + ": not a key or value line";
      return false;
    }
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
    if (!bytes || !valueName) {
      *error = file + ":" + std::to_string(number) + ": unreadable value";
      return false;
    }
    value.name = std::move(*valueName);
    value.data = std::move(*bytes);
    current->values.push_back(std::move(value));
  }
  return true;
}

// The new text goes to a second file that is then renamed over the old one, so a failure while
// writing leaves the old registry file whole. The change in memory stays even when this returns
// false.
bool Registry::Save() {
  std::ostringstream out;
  out << kRegistryHeader << '\n';
  for (const auto& [folded, key] : keys_) {
    out << '[' << EncodeRegistryName(key.path) << "]\n";
    for (const Value& v : key.values) {
      std::optional<std::string> text = v.type == kRegSz ? SzText(v.data) : std::nullopt;
      std::string name = EncodeRegistryName(v.name);
      if (text) out << name << "\tsz\t" << *text << '\n';
      else out << name << "\thex:" << v.type << '\t' << Hex(v.data) << '\n';
    }
  }
  std::string temp = file_ + ".new";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, file_, ec);
  return !ec;
}

// Empty parts are dropped, so "Software\\Today\" under HKEY_CURRENT_USER gives
// "HKEY_CURRENT_USER\Software\Today", and an empty subkey gives the parent itself.
std::optional<std::string> Registry::Resolve(uint32_t parent, const std::u16string& subKey, uint32_t* error) const {
  std::string base;
  for (const Root& root : kRoots)
    if (root.handle == parent) base = root.name;
  if (base.empty()) {
    auto open = handles_.find(parent);
    if (open == handles_.end()) {
      *error = kErrorInvalidHandle;
      return std::nullopt;
    }
    // OpenKey and CreateKey both put the key into keys_ before they ask for a handle, so at()
    // finds it.
    base = keys_.at(open->second).path;
  }
  auto utf8 = ce::Utf16ToUtf8(subKey);
  if (!utf8 || utf8->find('\0') != std::string::npos) {
    *error = kErrorBadPathName;
    return std::nullopt;
  }
  std::string path = base;
  std::stringstream parts(*utf8);
  for (std::string part; std::getline(parts, part, '\\');)
    if (!part.empty()) path += "\\" + part;
  return path;
}

uint32_t Registry::NewHandle(const std::string& foldedPath) {
  if (++lastHandle_ == kInvalidHandle) lastHandle_ = 0x1000;
  handles_[lastHandle_] = foldedPath;
  return lastHandle_;
}

uint32_t Registry::OpenKey(uint32_t parent, const std::u16string& subKey, uint32_t* key) {
  uint32_t error = 0;
  auto path = Resolve(parent, subKey, &error);
  if (!path) return error;
  std::string folded = Fold(*path);
  bool isRoot = path->find('\\') == std::string::npos;
  if (!isRoot && keys_.find(folded) == keys_.end()) return kErrorFileNotFound;
  // The predefined roots can be opened even when the file names none of them; the entry is made
  // here because Resolve looks it up through the handle.
  if (isRoot) keys_[folded].path = *path;
  *key = NewHandle(folded);
  return kErrorSuccess;
}

uint32_t Registry::CreateKey(uint32_t parent, const std::u16string& subKey, uint32_t* key, uint32_t* disposition) {
  uint32_t error = 0;
  auto path = Resolve(parent, subKey, &error);
  if (!path) return error;
  *disposition = keys_.count(Fold(*path)) ? kRegOpenedExistingKey : kRegCreatedNewKey;
  // Every key on the way exists afterwards, as on the terminal.
  for (size_t cut = path->find('\\'); ; cut = path->find('\\', cut + 1)) {
    std::string part = path->substr(0, cut);
    Key& k = keys_[Fold(part)];
    if (k.path.empty()) k.path = part;
    if (cut == std::string::npos) break;
  }
  if (*disposition == kRegCreatedNewKey && !Save()) return kErrorWriteFault;
  *key = NewHandle(Fold(*path));
  return kErrorSuccess;
}

uint32_t Registry::SetValue(uint32_t key, const std::u16string& name, uint32_t type, const std::vector<uint8_t>& data) {
  auto open = handles_.find(key);
  if (open == handles_.end()) return kErrorInvalidHandle;
  auto utf8 = ce::Utf16ToUtf8(name);
  if (!utf8 || utf8->find('\0') != std::string::npos) return kErrorInvalidParameter;
  Key& k = keys_[open->second];
  Value* slot = nullptr;
  for (Value& v : k.values)
    if (Fold(v.name) == Fold(*utf8)) slot = &v;
  // The pointer is taken after the append, so growth of the vector cannot leave it dangling. A
  // match by folded name is overwritten in place and takes the new spelling.
  if (slot == nullptr) slot = &k.values.emplace_back();
  slot->name = *utf8;
  slot->type = type;
  slot->data = data;
  return Save() ? kErrorSuccess : kErrorWriteFault;
}

uint32_t Registry::CloseKey(uint32_t key) {
  // The predefined roots are not in handles_, so closing one answers an invalid handle.
  return handles_.erase(key) == 1 ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace rapi::terminal
