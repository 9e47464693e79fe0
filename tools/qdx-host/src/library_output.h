#pragma once
// What the library hands back, printed for the user: its texts are in the terminal's code page.

#include <cstdint>
#include <string>

namespace qdx::host {

// Text from the library as the user reads it; as it came when it has no spelling there.
std::string Shown(const char* ansi);

// A find record (QDX_FIND_RECORD_SIZE bytes) as "NAME<TAB>SIZE" on standard output.
void PrintFindRecord(const uint8_t* record);

}  // namespace qdx::host
