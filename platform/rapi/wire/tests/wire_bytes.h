#pragma once
// Byte vectors for the codec's tests, built here by hand from the notes' layouts (never with
// the codec's own writers): numbers little-endian, wide text UTF-16LE.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rapi::wire::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(std::string_view hex) {
  Bytes out;
  int high = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;  // spaces between groups
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline Bytes Le(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The units without a zero.
inline Bytes Units(std::u16string_view s) {
  Bytes out;
  for (char16_t c : s) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

// The units and their zero.
inline Bytes Wide(std::u16string_view s) {
  Bytes out = Units(s);
  out.push_back(0);
  out.push_back(0);
  return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out = out + p;
  return out;
}

inline Bytes Frame(const Bytes& body) { return Le(static_cast<uint32_t>(body.size())) + body; }

// The forms, spelled out from the notes.
inline Bytes String1(std::u16string_view s) { return Cat({Le(1), Le(uint32_t(s.size() + 1)), Wide(s)}); }
inline Bytes OptString1(std::u16string_view s) {
  return Cat({Le(1), Le(uint32_t(2 * (s.size() + 1))), Le(1), Wide(s)});
}
inline Bytes String2(std::u16string_view s) { return Le(uint32_t(2 * (s.size() + 1))) + Wide(s); }
inline Bytes Null() { return Le(0); }

inline std::span<const uint8_t> BodyOf(const Bytes& frame) { return std::span(frame).subspan(4); }

}  // namespace rapi::wire::testing
