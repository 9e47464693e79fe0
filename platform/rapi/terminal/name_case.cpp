/*
 * SameName accepts identical bytes at once and otherwise compares both names as folded UTF-16, so
 * a name that does not convert matches only its exact spelling.
 */
#include "name_case.h"

#include "ce/code_page.h"

namespace rapi::terminal {

char16_t FoldUnit(char16_t u) {
  if (u >= u'A' && u <= u'Z') return static_cast<char16_t>(u + 0x20);
  // 0xD7 is the multiplication sign, which has no lower case.
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char16_t>(u + 0x20);
  if (u >= 0x410 && u <= 0x42F) return static_cast<char16_t>(u + 0x20);
  // These lie 0x50 below their small letters: 0x401 becomes 0x451.
  if (u >= 0x400 && u <= 0x40F) return static_cast<char16_t>(u + 0x50);
  return u;
}

std::u16string FoldUnits(std::u16string_view units) {
  std::u16string out(units);
  for (char16_t& u : out) u = FoldUnit(u);
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto wa = ce::Utf8ToUtf16(a), wb = ce::Utf8ToUtf16(b);
  return wa && wb && FoldUnits(*wa) == FoldUnits(*wb);
}

}  // namespace rapi::terminal
