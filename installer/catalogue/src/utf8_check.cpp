/*
 * Walks the bytes once, skipping ASCII quickly and measuring other sequences with
 * ce::Utf8SequenceLength, until one is malformed.
 */
#include "utf8_check.h"

#include <cstdint>
#include <cstring>

#include "ce/utf8_sequence.h"

namespace installer {

bool IsWellFormedUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    uint8_t lead = *p;
    if (lead < 0x80) {
      // Runs of ASCII go eight bytes at a time.
      ++p;
      for (uint64_t word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, sizeof word);
        // A word with any high bit set stays unconsumed, so the outer loop re-examines it from its
        // first byte.
        if (word & 0x8080808080808080ull) break;
      }
      continue;
    }
    const size_t length = ce::Utf8SequenceLength(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)));
    // Going on with zero would leave p in place forever.
    if (length == 0) return false;
    p += length;
  }
  return true;
}

}  // namespace installer
