// The constant tables: decoders, option kinds, choices and the value coding.

#include <gtest/gtest.h>

#include <bitset>
#include <set>

#include "decoder_catalogue.h"
#include "option_kinds.h"
#include "string_table.h"

namespace ostrivel {
namespace {

TEST(CatalogueTest, FortyOneDecodersWithNamesUniqueIdsAndAtMostEightRows) {
  std::set<uint8_t> ids;
  for (size_t i = 0; i < DecoderCatalogue.size(); ++i) {
    const DecoderEntry& row = DecoderCatalogue[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(row.nameId, 5000 + i);
    EXPECT_FALSE(LoadText(row.nameId).empty());
    EXPECT_EQ(row.idString[0], static_cast<char>(row.id));
    EXPECT_EQ(row.idString[1], '\0');
    EXPECT_TRUE(ids.insert(row.id).second);
    EXPECT_LE(std::bitset<31>(row.optionMask & 0x7FFFFFFF).count(), 8u);
    EXPECT_EQ(row.enabled, 0u);
    EXPECT_EQ(row.minLength, 0u);
  }
  struct Spot {
    int index;
    const char* name;
    uint8_t id;
    uint32_t mask;
    uint16_t lower, upper;
  };
  const Spot spots[] = {{0, "AUSPOSTAL", 'e', 0, 65535, 65535},
                        {4, "CODABAR", '6', 0x80700003, 2, 60},
                        {9, "CODE39", '7', 0x8244001F, 0, 48},
                        {26, "PDF417", 0x40, 0x80000000, 1, 2750},
                        {27, "PLESSEY", '\'', 0x80084002, 4, 98},
                        {30, "RSS14", 'L', 0x80000000, 65535, 65535},
                        {40, "USPOSTNET", 'a', 0x00000002, 65535, 65535}};
  for (const Spot& s : spots) {
    const DecoderEntry& row = DecoderCatalogue[static_cast<size_t>(s.index)];
    EXPECT_EQ(LoadText(row.nameId), s.name);
    EXPECT_EQ(row.id, s.id) << s.name;
    EXPECT_EQ(row.optionMask, s.mask) << s.name;
    EXPECT_EQ(row.lowerBound, s.lower) << s.name;
    EXPECT_EQ(row.upperBound, s.upper) << s.name;
    EXPECT_EQ(FindCatalogueRow(s.id), &row);
  }
  EXPECT_EQ(FindCatalogueRow(0x01), nullptr);
}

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
  EXPECT_EQ(OptionKindAt(31), 0u);
  EXPECT_EQ(OptionKindAt(-1), 0u);
  EXPECT_EQ(LoadText(10064), LoadText(10016));
  EXPECT_EQ(LoadText(OptionKinds[19].labelId), "UPC-A/EAN-13 Composite Enabled");
}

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
  ASSERT_NE(icon, ce::kNoIcon);
  EXPECT_EQ(ce::ResolveIcon(icon)->width, 16);
}

}  // namespace
}  // namespace ostrivel
