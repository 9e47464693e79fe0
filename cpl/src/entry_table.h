#pragma once
// The applet's two entries, in the order the control panel shows them.

#include <array>
#include <cstdint>

namespace quorlincpl {

struct Entry {
  uint32_t iconId;
  uint32_t nameId;
  uint32_t descriptionId;
  char16_t program[64];  // terminal path, NUL-terminated
};

inline constexpr std::array<Entry, 2> kEntries = {{
    {105, 13, 15, u"\\Windows\\QL40Panel.exe"},
    {203, 200, 201, u"\\Windows\\Lumvex.exe"},
}};

// The entry at `index`, or null outside the table.
inline const Entry* EntryAt(intptr_t index) {
  if (index < 0 || index >= static_cast<intptr_t>(kEntries.size())) return nullptr;
  return &kEntries[static_cast<size_t>(index)];
}

}  // namespace quorlincpl
