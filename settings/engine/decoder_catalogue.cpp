/*
 * Holds the fixed description of each decoder and finds a row by its identifier byte.
 * LoadDecoderTable walks the rows from first to last and copies the supported ones, so the row
 * order here becomes the order of the decoder table. A row carries only the constant half of an
 * entry; its switch, slots and lengths stay zero until the copy in the table is filled from the
 * scanner.
 */
#include "ostrivel/decoder_catalogue.h"

#include <algorithm>

namespace ostrivel {

// Columns: name string id, identifier byte, option mask, lower and upper length bound. Each mask
// bit below bit 31 takes the next slot in OptionKinds order: CODE11's 0x80400042 is bit 31 plus
// 0x2, 0x40 and 0x400000, so those kinds use slots 0, 1 and 2. Changing a mask shifts the slots,
// and the decoder's row in option_words.cpp must follow.
const std::array<DecoderEntry, kCatalogueSize> DecoderCatalogue = {
    CatalogueRow(5000, 0x65, 0x00000000, 65535, 65535),  // AUSPOSTAL
    CatalogueRow(5001, 0x74, 0x80000000, 1, 3750),       // AZTEC
    CatalogueRow(5002, 0x67, 0x00000000, 65535, 65535),  // CANPOSTAL
    CatalogueRow(5003, 0x70, 0x80000000, 2, 80),         // CHINESE_2OF5
    CatalogueRow(5004, 0x36, 0x80700003, 2, 60),         // CODABAR
    CatalogueRow(5005, 0x26, 0x80000000, 1, 2048),       // CODABLOCK
    CatalogueRow(5006, 0x3A, 0x80400042, 1, 80),         // CODE11
    CatalogueRow(5007, 0x3C, 0x81C20000, 0, 80),         // CODE128
    CatalogueRow(5008, 0x2B, 0x80000000, 1, 160),        // CODE16K
    CatalogueRow(5009, 0x37, 0x8244001F, 0, 48),         // CODE39
    CatalogueRow(5010, 0x24, 0x80000000, 1, 81),         // CODE49
    CatalogueRow(5011, 0x3B, 0x80400000, 0, 80),         // CODE93
    CatalogueRow(5012, 0x56, 0x84000000, 1, 2435),       // COMPOSITE_AB
    CatalogueRow(5013, 0x38, 0x80400000, 1, 48),         // D2OF5
    CatalogueRow(5014, 0x49, 0x80000000, 1, 1500),       // DATAMATRIX
    CatalogueRow(5015, 0x66, 0x00000000, 65535, 65535),  // DUTCHPOSTAL
    CatalogueRow(5016, 0x34, 0x08403C02, 65535, 65535),  // EAN8
    CatalogueRow(5017, 0x35, 0x00003C02, 65535, 65535),  // EAN13
    CatalogueRow(5018, 0x39, 0x98400002, 2, 80),         // I2OF5
    CatalogueRow(5019, 0x2E, 0x00000000, 65535, 65535),  // IDTAG
    CatalogueRow(5020, 0x64, 0x00000000, 65535, 65535),  // JAPPOSTAL
    CatalogueRow(5021, 0x76, 0x80000000, 2, 80),         // KOREAN_3OF5
    CatalogueRow(5022, 0x68, 0x80000000, 1, 80),         // MATRIX25
    CatalogueRow(5023, 0x48, 0x80000000, 1, 150),        // MAXICODE
    CatalogueRow(5024, 0x45, 0x80000000, 1, 366),        // MICROPDF
    CatalogueRow(5025, 0x33, 0xC0400042, 4, 48),         // MSI
    CatalogueRow(5026, 0x40, 0x80000000, 1, 2750),       // PDF417
    CatalogueRow(5027, 0x27, 0x80084002, 4, 98),         // PLESSEY
    CatalogueRow(5028, 0x2C, 0x80000000, 2, 48),         // POSICODE
    CatalogueRow(5029, 0x4A, 0x80000000, 1, 3500),       // QRCODE
    CatalogueRow(5030, 0x4C, 0x80000000, 65535, 65535),  // RSS14
    CatalogueRow(5031, 0x2A, 0x80000080, 1, 60),         // TELEPEN
    CatalogueRow(5032, 0x58, 0x00000000, 65535, 65535),  // TLC39
    CatalogueRow(5033, 0x42, 0x00400000, 65535, 65535),  // TRIOPTIC39
    CatalogueRow(5034, 0x63, 0x00000000, 65535, 65535),  // UKPOSTAL
    CatalogueRow(5035, 0x32, 0x00003E02, 65535, 65535),  // UPCA
    CatalogueRow(5036, 0x30, 0x00003F02, 65535, 65535),  // UPCE0
    CatalogueRow(5037, 0x31, 0x00003F02, 65535, 65535),  // UPCE1
    CatalogueRow(5038, 0x77, 0x00000000, 65535, 65535),  // US4STATE
    CatalogueRow(5039, 0x62, 0x00000002, 65535, 65535),  // USPLANET
    CatalogueRow(5040, 0x61, 0x00000002, 65535, 65535),  // USPOSTNET
};

// The identifiers are unique, so the first match is the only one. The result points into the
// constant array and stays valid while the program runs.
const DecoderEntry* FindCatalogueRow(uint8_t id) {
  auto found = std::find_if(DecoderCatalogue.begin(), DecoderCatalogue.end(),
                            [id](const DecoderEntry& e) { return e.id == id; });
  // The end test comes first because the end iterator must not be dereferenced.
  return found == DecoderCatalogue.end() ? nullptr : &*found;
}

}  // namespace ostrivel
