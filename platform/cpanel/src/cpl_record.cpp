/*
 * Copies text to and from fixed-size UTF-16LE fields byte by byte, independent of host byte order
 * and alignment.
 */
#include "cpanel/cpl.h"

namespace cpanel::inquiry {

void PutWide(uint8_t* at, size_t capacity, const char16_t* text) {
  if (capacity == 0) return;
  size_t i = 0;
  // Stops one short for the terminator: 32 characters hold 31. A null text becomes an empty
  // string.
  for (; i + 1 < capacity && text != nullptr && text[i] != u'\0'; ++i) {
    at[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    at[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  at[2 * i] = 0;
  at[2 * i + 1] = 0;
}

std::u16string GetWide(const uint8_t* at, size_t capacity) {
  std::u16string text;
  for (size_t i = 0; i < capacity; ++i) {
    char16_t c = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
    if (c == u'\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace cpanel::inquiry
