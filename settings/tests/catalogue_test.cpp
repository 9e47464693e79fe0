// The constant tables: decoders, option kinds, choices and the value coding.

#include <gtest/gtest.h>

#include <bitset>
#include <set>

#include "ostrivel/decoder_catalogue.h"
#include "ostrivel/option_kinds.h"
#include "ostrivel/string_table.h"

namespace ostrivel {
namespace {

// Checks the catalogue in two passes: first the rules each row must keep, then the exact contents
// against a copy written out here. A new or changed decoder therefore needs its row below changed
// too.
TEST(CatalogueTest, FortyOneDecodersRowByRowWithUniqueIdsAndAtMostEightRows) {
  std::set<uint8_t> ids;
  for (size_t i = 0; i < DecoderCatalogue.size(); ++i) {
    const DecoderEntry& row = DecoderCatalogue[i];
    SCOPED_TRACE(i);
    // Ties the row's position to the string table, where the decoder names start at 5000.
    EXPECT_EQ(row.nameId, 5000 + i);
    EXPECT_FALSE(LoadText(row.nameId).empty());
    // The id is kept a second time as a one-character C string, the form in which the scanner
    // calls take an identifier, so the two must agree.
    EXPECT_EQ(row.idString[0], static_cast<char>(row.id));
    EXPECT_EQ(row.idString[1], '\0');
    EXPECT_TRUE(ids.insert(row.id).second);
    // Bit 31 is left out because no option kind uses it. Each remaining bit is an option row and
    // needs one of the entry's 8 slots. CODE39 reaches the limit: 0x8244001F has bits 0 to 4, 18,
    // 22 and 25.
    EXPECT_LE(std::bitset<31>(row.optionMask & 0x7FFFFFFF).count(), 8u);
    EXPECT_EQ(row.enabled, 0u);
    EXPECT_EQ(row.minLength, 0u);
  }
  // Every row, so that a wrong identifier, mask or bound anywhere shows.
  struct Row {
    const char* name;
    uint8_t id;
    uint32_t mask;
    // 65535 in both bounds stands for a decoder without length limits.
    uint16_t lower, upper;
  };
  const Row rows[] = {
      {"AUSPOSTAL", 0x65, 0x00000000, 65535, 65535},
      {"AZTEC", 0x74, 0x80000000, 1, 3750},
      {"CANPOSTAL", 0x67, 0x00000000, 65535, 65535},
      {"CHINESE_2OF5", 0x70, 0x80000000, 2, 80},
      {"CODABAR", 0x36, 0x80700003, 2, 60},
      {"CODABLOCK", 0x26, 0x80000000, 1, 2048},
      {"CODE11", 0x3A, 0x80400042, 1, 80},
      {"CODE128", 0x3C, 0x81C20000, 0, 80},
      {"CODE16K", 0x2B, 0x80000000, 1, 160},
      {"CODE39", 0x37, 0x8244001F, 0, 48},
      {"CODE49", 0x24, 0x80000000, 1, 81},
      {"CODE93", 0x3B, 0x80400000, 0, 80},
      {"COMPOSITE_AB", 0x56, 0x84000000, 1, 2435},
      {"D2OF5", 0x38, 0x80400000, 1, 48},
      {"DATAMATRIX", 0x49, 0x80000000, 1, 1500},
      {"DUTCHPOSTAL", 0x66, 0x00000000, 65535, 65535},
      {"EAN8", 0x34, 0x08403C02, 65535, 65535},
      {"EAN13", 0x35, 0x00003C02, 65535, 65535},
      {"I2OF5", 0x39, 0x98400002, 2, 80},
      {"IDTAG", 0x2E, 0x00000000, 65535, 65535},
      {"JAPPOSTAL", 0x64, 0x00000000, 65535, 65535},
      {"KOREAN_3OF5", 0x76, 0x80000000, 2, 80},
      {"MATRIX25", 0x68, 0x80000000, 1, 80},
      {"MAXICODE", 0x48, 0x80000000, 1, 150},
      {"MICROPDF", 0x45, 0x80000000, 1, 366},
      {"MSI", 0x33, 0xC0400042, 4, 48},
      {"PDF417", 0x40, 0x80000000, 1, 2750},
      {"PLESSEY", 0x27, 0x80084002, 4, 98},
      {"POSICODE", 0x2C, 0x80000000, 2, 48},
      {"QRCODE", 0x4A, 0x80000000, 1, 3500},
      {"RSS14", 0x4C, 0x80000000, 65535, 65535},
      {"TELEPEN", 0x2A, 0x80000080, 1, 60},
      {"TLC39", 0x58, 0x00000000, 65535, 65535},
      {"TRIOPTIC39", 0x42, 0x00400000, 65535, 65535},
      {"UKPOSTAL", 0x63, 0x00000000, 65535, 65535},
      {"UPCA", 0x32, 0x00003E02, 65535, 65535},
      {"UPCE0", 0x30, 0x00003F02, 65535, 65535},
      {"UPCE1", 0x31, 0x00003F02, 65535, 65535},
      {"US4STATE", 0x77, 0x00000000, 65535, 65535},
      {"USPLANET", 0x62, 0x00000002, 65535, 65535},
      {"USPOSTNET", 0x61, 0x00000002, 65535, 65535},
  };
  // Must stop the test on a mismatch, since the loop indexes both tables with the same i.
  ASSERT_EQ(std::size(rows), DecoderCatalogue.size());
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& want = rows[i];
    const DecoderEntry& row = DecoderCatalogue[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(LoadText(row.nameId), want.name);
    EXPECT_EQ(row.id, want.id);
    EXPECT_EQ(row.optionMask, want.mask);
    EXPECT_EQ(row.lowerBound, want.lower);
    EXPECT_EQ(row.upperBound, want.upper);
    // Compares addresses: the lookup has to return the catalogue's own row, not a copy or another
    // row with the same id.
    EXPECT_EQ(FindCatalogueRow(want.id), &row);
  }
  EXPECT_EQ(FindCatalogueRow(0x01), nullptr);
}

// Display order is not bit order: position 3 is bit 5 and position 16 is bit 9. The test therefore
// collects the bits in seen and asks for single, unrepeated ones that together fill bits 0 to 30.
TEST(CatalogueTest, OptionKindsCoverBitsZeroToThirtyInDisplayOrder) {
  uint32_t seen = 0;
  for (int position = 0; position < kOptionKindCount; ++position) {
    uint32_t bit = OptionKindAt(position);
    EXPECT_EQ(std::bitset<32>(bit).count(), 1u) << position;
    EXPECT_EQ(seen & bit, 0u) << position;
    seen |= bit;
    EXPECT_FALSE(LoadText(OptionKinds[static_cast<size_t>(position)].labelId).empty());
  }
  EXPECT_EQ(seen, 0x7FFFFFFFu);
  EXPECT_EQ(OptionKindAt(0), 0x1u);
  EXPECT_EQ(OptionKindAt(3), 0x20u);
  EXPECT_EQ(OptionKindAt(16), 0x200u);
  EXPECT_EQ(OptionKindAt(30), 0x40000000u);
  // Positions just outside the table on either side give 0, a mask that matches no option.
  EXPECT_EQ(OptionKindAt(31), 0u);
  EXPECT_EQ(OptionKindAt(-1), 0u);
  EXPECT_EQ(LoadText(10064), LoadText(10016));
  EXPECT_EQ(LoadText(OptionKinds[19].labelId), "UPC-A/EAN-13 Composite Enabled");
}

// Goes from a slot value to the text on screen: the option kind and decoder id give the choices,
// the value picks an index, and the string table supplies the text. The position must lie within
// OptionKinds, as it is not checked here.
std::string ShownChoice(int position, uint8_t id, uint32_t value) {
  std::vector<uint32_t> ids = ChoiceIds(OptionKinds[static_cast<size_t>(position)], id);
  int index = ChoiceIndexForValue(static_cast<int>(ids.size()), value);
  return LoadText(ids[static_cast<size_t>(index)]);
}

TEST(CatalogueTest, SlotValuesShowTheirChoice) {
  struct Case {
    int position;
    uint8_t id;
    uint32_t value;
    const char* shown;
  };
  // A value past the last choice shows the last one, so CODE11 (':') shows "2" for 5, and
  // 0xFFFFFFFF counts as large, not as -1. The list can depend on the decoder: MSI ('3') has no
  // "NONE" at position 5, so its value 0 already means "1".
  const Case cases[] = {
      {1, '7', 0, "FALSE"},        {1, '7', 1, "TRUE"},
      {1, '7', 7, "TRUE"},         {5, ':', 0, "NONE"},
      {5, ':', 1, "1"},            {5, ':', 2, "2"},
      {5, ':', 5, "2"},            {5, '3', 0, "1"},
      {5, '3', 1, "2"},            {5, '3', 2, "2"},
      {16, '2', 0, "NONE"},        {16, '2', 1, "System"},
      {16, '2', 0xFFFFFFFF, "Country"}, {28, '9', 1, "USS"},
      {28, '9', 5, "OPCC"},        {30, '3', 0, "Mod 11"},
      {30, '3', 3, "Mod 10"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownChoice(c.position, c.id, c.value), c.shown)
        << "position " << c.position << " decoder " << c.id << " value " << c.value;
  }
  EXPECT_EQ(ChoiceIds(OptionKinds[5], '3').size(), 2u) << "MSI offers 1 and 2 only";
  EXPECT_EQ(ChoiceIds(OptionKinds[5], ':').size(), 3u);
}

TEST(CatalogueTest, MessagesAndCaptionsComeFromTheStringTable) {
  EXPECT_EQ(LoadText(kIdsTitle), "Ostrivel");
  EXPECT_EQ(LoadText(kIdsWindowClass), "Ostrivel");
  EXPECT_EQ(FormatText(kIdsCannotSetParameter, "CODE39"), "Cannot set CODE39 's parameter");
  EXPECT_EQ(FormatText(kIdsCannotEnableDecoder, "100%s"), "Cannot enable decoder 100%s")
      << "the name is not itself formatted";
  EXPECT_EQ(LoadText(kIdsCaptionErro), "Erro");
  EXPECT_EQ(LoadText(kIdsCaptionErrorUp), "ERROR");
  EXPECT_EQ(LoadText(99999), "");
  ce::IconHandle icon = ce::LoadIcon(OstrivelResources(), kIdiMainIcon);
  // The icon is dereferenced next, so a failed load has to end the test here.
  ASSERT_NE(icon, ce::kNoIcon);
  EXPECT_EQ(ce::ResolveIcon(icon)->width, 16);
}

}  // namespace
}  // namespace ostrivel
