/*
 * Converts the library's texts for the user, falling back to the bytes as they came, and prints
 * find records as name and size.
 */
#include "library_output.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "ce/byte_order.h"
#include "ce/user_text.h"
#include "qdx_ce.h"

namespace qdx::host {

std::string Shown(const char* ansi) {
  std::optional<std::string> text = ce::AnsiToUser(ansi);
  return text ? *text : std::string(ansi);
}

void PrintFindRecord(const uint8_t* record) {
  // One byte more than the field, so a name that fills it is still terminated.
  char name[QDX_FIND_NAME_SIZE + 1];
  std::memcpy(name, record + QDX_FIND_NAME_OFFSET, QDX_FIND_NAME_SIZE);
  name[QDX_FIND_NAME_SIZE] = '\0';
  uint32_t size = ce::GetBE32(record + QDX_FIND_SIZE_OFFSET);
  std::printf("%s\t%u\n", Shown(name).c_str(), size);
}

}  // namespace qdx::host
