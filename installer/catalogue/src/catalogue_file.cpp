#include "catalogue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "ce/code_page.h"
#include "ce/descriptor_io.h"
#include "ce/unique_fd.h"
#include "utf8_check.h"
#include "well_formed.h"

namespace installer {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The encoding named by an 8-bit file's XML declaration, lower case; empty when none.
std::string DeclaredEncoding(std::string_view bytes) {
  if (!StartsWith(bytes, "<?xml")) return {};
  std::string_view decl = bytes.substr(0, bytes.find("?>"));
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  // The 8 is the length of "encoding"; blanks are allowed on both sides of the "=". For example,
  // encoding = "Windows-1251" comes out as windows-1251.
  at = decl.find_first_not_of(" \t\r\n", at + 8);
  if (at == std::string_view::npos || decl[at] != '=') return {};
  at = decl.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string_view::npos || (decl[at] != '"' && decl[at] != '\'')) return {};
  // The value ends at the same kind of quote that opened it.
  size_t close = decl.find(decl[at], at + 1);
  if (close == std::string_view::npos) return {};
  return Lower(decl.substr(at + 1, close - at - 1));
}

// One element at the top, as a well-formed document has.
bool SingleRoot(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node n : doc.children())
    if (n.type() == pugi::node_element) ++elements;
  return elements == 1;
}

// The whole file in memory from pugixml's allocator, so that a document can take it over and
// parse it where it lies.
struct FileBytes {
  char* data = nullptr;
  size_t size = 0;
  // Memory from pugixml's allocator has to go back through its own deallocation function. After
  // Release the pointer is null, so a buffer handed over is not freed twice.
  ~FileBytes() {
    if (data != nullptr) pugi::get_memory_deallocation_function()(data);
  }
  char* Release() {
    char* d = data;
    data = nullptr;
    return d;
  }
};

bool ReadWhole(const std::filesystem::path& path, FileBytes* bytes) {
  ce::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st{};
  // The check is made on the open descriptor, so it describes the very file that is read.
  // Directories, pipes and devices are refused.
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size_t capacity = static_cast<size_t>(st.st_size);
  bytes->data = static_cast<char*>(pugi::get_memory_allocation_function()(capacity + 1));  // + 1: never 0
  bool ok = bytes->data != nullptr;
  while (ok && bytes->size < capacity) {
    // A read may return less than asked, so each one continues at `size`. The loop stops at the
    // size fstat gave, so bytes appended later are not read.
    ssize_t n = ce::RetryOnInterrupt(
        [&] { return read(fd.get(), bytes->data + bytes->size, capacity - bytes->size); });
    if (n < 0) ok = false;
    if (n <= 0) break;  // a file that shrank meanwhile is taken as it is now
    bytes->size += static_cast<size_t>(n);
  }
  return ok;
}

}  // namespace

CatalogueLoad LoadCatalogueOrPlain(const std::filesystem::path& path, pugi::xml_document& doc,
                                   const std::function<bool(std::string_view utf8)>& plain) {
  constexpr CatalogueLoad kFailed = CatalogueLoad::kFailed;
  FileBytes file;
  if (!ReadWhole(path, &file)) return kFailed;
  std::string_view bytes(file.data, file.size);

  pugi::xml_parse_result result;
  bool wide = bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0');
  bool utf8Mark = StartsWith(bytes, "\xEF\xBB\xBF");
  bool wideMark = StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, "\xFF\xFE");
  if (utf8Mark || wide || wideMark) {
    // pugixml takes UTF-8 as it comes; its byte order mark is no reason to skip the check.
    if (utf8Mark && !IsWellFormedUtf8(bytes)) return kFailed;
    std::optional<std::string> strict = CheckWellFormed(bytes, /*utf8=*/false);
    if (!strict) return kFailed;
    if (!strict->empty()) {
      result = doc.load_buffer(strict->data(), strict->size(), pugi::parse_default, pugi::encoding_utf8);
    } else {
      result = doc.load_buffer_inplace_own(file.Release(), bytes.size(), pugi::parse_default,
                                           utf8Mark ? pugi::encoding_utf8 : pugi::encoding_auto);
    }
    return result && SingleRoot(doc) ? CatalogueLoad::kDocument : kFailed;
  }

  std::string converted;
  std::string encoding = DeclaredEncoding(bytes);
  if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") {
    if (!IsWellFormedUtf8(bytes)) return kFailed;
  } else {
    ce::TextConverter converter(encoding.c_str(), "UTF-8");
    auto utf8 = converter.Valid() ? converter.Convert(bytes) : std::nullopt;
    if (!utf8) return kFailed;
    converted = std::move(*utf8);
  }
  std::string_view text = converted.empty() ? bytes : std::string_view(converted);
  if (plain && plain(text)) return CatalogueLoad::kPlain;
  std::optional<std::string> strict = CheckWellFormed(text, /*utf8=*/true);
  if (!strict) return kFailed;
  if (!strict->empty()) {
    result = doc.load_buffer(strict->data(), strict->size(), pugi::parse_default, pugi::encoding_utf8);
  } else if (!converted.empty()) {
    result = doc.load_buffer(converted.data(), converted.size(), pugi::parse_default, pugi::encoding_utf8);
  } else {
    result = doc.load_buffer_inplace_own(file.Release(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  }
  return result && SingleRoot(doc) ? CatalogueLoad::kDocument : kFailed;
}

bool LoadCatalogue(const std::filesystem::path& path, pugi::xml_document& doc) {
  return LoadCatalogueOrPlain(path, doc, nullptr) == CatalogueLoad::kDocument;
}

}  // namespace installer
