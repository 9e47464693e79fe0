#include "catalogue_file.h"

#include <fstream>
#include <string>

#include "ce/code_page.h"
#include "well_formed.h"

namespace installer {
namespace {

bool StartsWith(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The encoding named by an 8-bit file's XML declaration, lower case; empty when none.
std::string DeclaredEncoding(const std::string& bytes) {
  if (!StartsWith(bytes, "<?xml")) return {};
  size_t end = bytes.find("?>");
  std::string decl = bytes.substr(0, end);
  size_t at = decl.find("encoding");
  if (at == std::string::npos) return {};
  at = decl.find_first_not_of(" \t\r\n", at + 8);
  if (at == std::string::npos || decl[at] != '=') return {};
  at = decl.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || (decl[at] != '"' && decl[at] != '\'')) return {};
  size_t close = decl.find(decl[at], at + 1);
  if (close == std::string::npos) return {};
  return Lower(decl.substr(at + 1, close - at - 1));
}

bool ValidUtf8(const std::string& bytes) {
  ce::TextConverter check("UTF-8", "UTF-8");
  return check.Valid() && check.Convert(bytes).has_value();
}

// One element at the top, as a well-formed document has.
bool SingleRoot(const pugi::xml_document& doc) {
  int elements = 0;
  for (pugi::xml_node n : doc.children())
    if (n.type() == pugi::node_element) ++elements;
  return elements == 1;
}

}  // namespace

bool LoadCatalogue(const std::filesystem::path& path, pugi::xml_document& doc) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char chunk[16384];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, static_cast<size_t>(in.gcount()));
  if (in.bad()) return false;

  pugi::xml_parse_result result;
  bool wide = bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0');
  bool bom = StartsWith(bytes, "\xEF\xBB\xBF") || StartsWith(bytes, "\xFE\xFF") || StartsWith(bytes, "\xFF\xFE");
  if (wide || bom) {
    std::optional<std::string> strict = CheckWellFormed(bytes, /*utf8=*/false);
    if (!strict) return false;
    if (strict->empty()) result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    else result = doc.load_buffer(strict->data(), strict->size(), pugi::parse_default, pugi::encoding_utf8);
  } else {
    std::string encoding = DeclaredEncoding(bytes);
    if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") {
      if (!ValidUtf8(bytes)) return false;
    } else {
      ce::TextConverter converter(encoding.c_str(), "UTF-8");
      auto utf8 = converter.Valid() ? converter.Convert(bytes) : std::nullopt;
      if (!utf8) return false;
      bytes = std::move(*utf8);
    }
    std::optional<std::string> strict = CheckWellFormed(bytes, /*utf8=*/true);
    if (!strict) return false;
    if (!strict->empty()) bytes = std::move(*strict);
    result = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  }
  return result && SingleRoot(doc);
}

}  // namespace installer
