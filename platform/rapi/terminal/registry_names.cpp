/*
 * Turns bytes that would upset a line-based file into "%XX" and back. Registry names and process
 * log lines share the escaping, and only registry names are decoded again.
 */
#include "registry_names.h"

namespace rapi::terminal {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string PercentEscape(std::string_view text, std::string_view alsoEscaped) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // As a signed char, a UTF-8 byte above 0x7F would be negative and pass for a control
    // character.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%' || alsoEscaped.find(c) != std::string_view::npos) {
      out += '%';
      // '[' is 0x5B and becomes "%5B".
      out += digits[byte >> 4];
      out += digits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string EncodeRegistryName(std::string_view name) { return PercentEscape(name, "#[]"); }

std::optional<std::string> DecodeRegistryName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "ab%4" fails, as i + 2 is 4, its size.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = HexDigit(text[i + 1]);
    int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return out;
}

}  // namespace rapi::terminal
