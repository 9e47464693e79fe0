#pragma once
// One decoder: a constant catalogue row, or a row of the decoder table with the scanner's
// values filled in.

#include <array>
#include <cstdint>

namespace ostrivel {

constexpr uint32_t kLengthLimitsBit = 0x80000000u;
constexpr int kOptionSlots = 8;

struct DecoderEntry {
  uint32_t nameId = 0;                    // string-table id of the display name
  std::array<char, 2> idString{};         // identifier byte, then 0
  uint8_t id = 0;                         // identifier byte
  uint32_t optionMask = 0;                // bits 0-30: option kinds shown; bit 31: length limits
  uint16_t lowerBound = 0;                // 65535 where the catalogue gives none
  uint16_t upperBound = 0;
  uint32_t enabled = 0;                   // 1: in the scanner's enabled list
  std::array<uint32_t, kOptionSlots> slots{};  // slot k: value of the k-th option row
  uint32_t minLength = 0;
  uint32_t maxLength = 0;

  bool HasLengthLimits() const { return (optionMask & kLengthLimitsBit) != 0; }
};

constexpr DecoderEntry CatalogueRow(uint32_t nameId, uint8_t id, uint32_t mask, uint16_t lower,
                                    uint16_t upper) {
  DecoderEntry entry;
  entry.nameId = nameId;
  entry.idString = {static_cast<char>(id), '\0'};
  entry.id = id;
  entry.optionMask = mask;
  entry.lowerBound = lower;
  entry.upperBound = upper;
  return entry;
}

}  // namespace ostrivel
