#pragma once
// The 41 decoders the program knows, in the order they are listed.

#include <array>

#include "ostrivel/decoder_entry.h"

namespace ostrivel {

constexpr int kCatalogueSize = 41;

extern const std::array<DecoderEntry, kCatalogueSize> DecoderCatalogue;

// Catalogue row with identifier `id`, or null.
const DecoderEntry* FindCatalogueRow(uint8_t id);

}  // namespace ostrivel
