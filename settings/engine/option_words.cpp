#include "ostrivel/option_words.h"

#include <algorithm>
#include <array>

namespace ostrivel {
namespace {

constexpr int8_t kNoWord = -1;

// Record word of each slot in display order; kNoWord past the decoder's rows.
struct OptionWordMap {
  uint8_t id;
  std::array<int8_t, kOptionSlots> words;
};

constexpr OptionWordMap kMaps[] = {
    {0x36, {3, 4, 1, 2, 0, -1, -1, -1}},   // CODABAR
    {0x3A, {2, 1, 0, -1, -1, -1, -1, -1}}, // CODE11
    {0x3C, {2, 0, 3, 1, -1, -1, -1, -1}},  // CODE128
    {0x37, {0, 1, 7, 2, 3, 5, 4, 6}},      // CODE39
    {0x3B, {0, -1, -1, -1, -1, -1, -1, -1}},  // CODE93
    {0x56, {0, -1, -1, -1, -1, -1, -1, -1}},  // COMPOSITE_AB
    {0x38, {0, -1, -1, -1, -1, -1, -1, -1}},  // D2OF5
    {0x34, {1, 2, 3, 4, 5, 0, -1, -1}},    // EAN8: "Cnvt to EAN13" (slot 6) has no word
    {0x35, {0, 1, 2, 3, 4, -1, -1, -1}},   // EAN13
    {0x39, {1, 0, 3, 2, -1, -1, -1, -1}},  // I2OF5
    {0x33, {3, 1, 0, 2, -1, -1, -1, -1}},  // MSI
    {0x27, {2, 0, 1, -1, -1, -1, -1, -1}}, // PLESSEY
    {0x2A, {0, -1, -1, -1, -1, -1, -1, -1}},  // TELEPEN
    {0x42, {0, -1, -1, -1, -1, -1, -1, -1}},  // TRIOPTIC39
    {0x32, {0, 2, 3, 4, 5, 1, -1, -1}},    // UPCA
    {0x30, {0, 3, 4, 5, 6, 1, 2, -1}},     // UPCE0
    {0x31, {0, 3, 4, 5, 6, 1, 2, -1}},     // UPCE1
    {0x62, {0, -1, -1, -1, -1, -1, -1, -1}},  // USPLANET
    {0x61, {0, -1, -1, -1, -1, -1, -1, -1}},  // USPOSTNET
    {0x74, {0, -1, -1, -1, -1, -1, -1, -1}},  // AZTEC: no rows, yet slot 0 is exchanged
};

const OptionWordMap* MapOf(uint8_t id) {
  auto found = std::find_if(std::begin(kMaps), std::end(kMaps),
                            [id](const OptionWordMap& m) { return m.id == id; });
  return found == std::end(kMaps) ? nullptr : &*found;
}

}  // namespace

int OptionWordOf(uint8_t identifier, int slot) {
  const OptionWordMap* map = MapOf(identifier);
  if (map == nullptr || slot < 0 || slot >= kOptionSlots) return -1;
  return map->words[static_cast<size_t>(slot)];
}

void ReadOptionWords(DecoderEntry& entry, const scan::ParamsRecord& record) {
  for (int slot = 0; slot < kOptionSlots; ++slot) {
    int word = OptionWordOf(entry.id, slot);
    if (word >= 0) entry.slots[static_cast<size_t>(slot)] = scan::GetU32(&record[scan::ParamsWordOffset(static_cast<size_t>(word))]);
  }
}

void WriteOptionWords(const DecoderEntry& entry, scan::ParamsRecord& record) {
  for (int slot = 0; slot < kOptionSlots; ++slot) {
    int word = OptionWordOf(entry.id, slot);
    if (word >= 0) scan::PutU32(&record[scan::ParamsWordOffset(static_cast<size_t>(word))], entry.slots[static_cast<size_t>(slot)]);
  }
}

}  // namespace ostrivel
