#pragma once
// Names on the device match without regard to letter case: "\windows\DESKTOP" is
// "\Windows\Desktop". Folded here: ASCII, Latin-1 and Cyrillic capitals, which the suite's
// names use; other letters match only as spelled.

#include <string>
#include <string_view>

namespace rapi::terminal {

char16_t FoldUnit(char16_t unit);
std::u16string FoldUnits(std::u16string_view units);
// Whether two UTF-8 names are the same name on the device.
bool SameName(std::string_view a, std::string_view b);

}  // namespace rapi::terminal
