// Loading the decoder table, the bulk switches and the length clamp.

#include <gtest/gtest.h>

#include "scanner_fixture.h"
#include "ostrivel/string_table.h"

namespace ostrivel {
namespace {

using testing::Decoder;
using Lines = std::vector<std::string>;

class DecoderTableTest : public testing::ScannerFixture {
 protected:
  // Joins the loaded names in table order, each followed by a space, so one comparison checks both
  // selection and order.
  std::string Names() const {
    std::string names;
    for (int k = 0; k < table_.count; ++k) names += DisplayName(table_.entries[static_cast<size_t>(k)]) + " ";
    return names;
  }
  const DecoderEntry& Entry(int k) const { return table_.entries[static_cast<size_t>(k)]; }
};

TEST_F(DecoderTableTest, LoadTakesSupportedDecodersInCatalogueOrderWithTheirValues) {
  // The state lists the decoders out of catalogue order and includes an id the catalogue lacks, so
  // the result shows that loading sorts by catalogue and skips the stranger.
  WriteState(Decoder('5', false, 5, 9, "1,0,1,0,1") +            // EAN13: no length limits
             Decoder(0x01, true) +                                 // unknown to the catalogue
             Decoder('7', true, 3, 20, "1,2,3,4,5,6,7,8,9") +     // CODE39
             Decoder('t', true, 1, 3750, "42") +                   // AZTEC: slot 0 from w0
             Decoder('6', false, 2, 60, "10,11,12,13,14"));        // CODABAR
  // Leftovers planted before the load; the checks at the end expect them to be gone.
  table_.changed.fill(1);
  table_.entries[10].nameId = 77;
  session_.OpenScanner(nullptr);
  LoadDecoderTable(session_, table_);

  ASSERT_EQ(table_.count, 4);
  EXPECT_EQ(Names(), "AZTEC CODABAR CODE39 EAN13 ");
  EXPECT_EQ(Entry(0).enabled, 1u);
  EXPECT_EQ(Entry(0).slots[0], 42u);
  EXPECT_EQ(Entry(1).enabled, 0u);
  // Slots follow the option rows, not the record's words. CODABAR's rows use words 3, 4, 1, 2, 0,
  // so the words 10 to 14 arrive as 13, 14, 11, 12, 10, and the three slots without a row stay 0.
  EXPECT_EQ(Entry(1).slots, (std::array<uint32_t, 8>{13, 14, 11, 12, 10, 0, 0, 0}));
  EXPECT_EQ(Entry(1).minLength, 2u);
  EXPECT_EQ(Entry(2).slots, (std::array<uint32_t, 8>{1, 2, 8, 3, 4, 6, 5, 7}));
  EXPECT_EQ(Entry(2).minLength, 3u);
  EXPECT_EQ(Entry(2).maxLength, 20u);
  EXPECT_EQ(Entry(2).idString[0], '7');
  // The bounds come from the catalogue, while the lengths 3 and 20 above come from the scanner.
  EXPECT_EQ(Entry(2).upperBound, 48);
  EXPECT_EQ(Entry(3).slots, (std::array<uint32_t, 8>{1, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(Entry(3).minLength, 0u) << "no limits: lengths stay 0";
  EXPECT_EQ(Entry(3).maxLength, 0u);
  EXPECT_EQ(table_.changed, (std::array<uint32_t, kTableCapacity>{}));
  EXPECT_EQ(table_.entries[10].nameId, 0u) << "entries past the count are zero";
  EXPECT_FALSE(AllDecodersEnabled(table_));
  EXPECT_FALSE(NoDecoderEnabled(table_));
}

// Each failed call costs only its own part of the table. Without the enabled list the parameters
// still load but enabled is 0; without CODE39's parameters it still counts as enabled, with
// lengths and slots of 0; without the supported list there are no rows. Entry 0 is CODE39 in the
// first two cases because it precedes EAN13 in the catalogue.
TEST_F(DecoderTableTest, FailedReadsAreSilent) {
  WriteState(Decoder('7', true, 3, 20, "1,1,1") + Decoder('5', true, 0, 0, "1"));
  struct Case {
    const char* plan;
    int count;
    uint32_t code39Enabled;
    uint32_t code39Min;
    uint32_t code39Slot0;
  };
  const Case cases[] = {
      {"SCAN_GetEnabledDecoders=4", 2, 0, 3, 1},
      {"SCAN_GetDecoderParams:7=4", 2, 1, 0, 0},
      {"SCAN_GetSupportedDecoders=4", 0, 0, 0, 0},
  };
  session_.OpenScanner(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    Fail(c.plan);
    LoadDecoderTable(session_, table_);
    EXPECT_EQ(table_.count, c.count);
    EXPECT_EQ(table_.entries[0].enabled, c.code39Enabled);
    EXPECT_EQ(table_.entries[0].minLength, c.code39Min);
    EXPECT_EQ(table_.entries[0].slots[0], c.code39Slot0);
    EXPECT_TRUE(boxes_.boxes.empty());
  }
  // The last case left the table empty, and these checks depend on that: an empty table counts as
  // none enabled, not as all enabled, and applying it succeeds.
  EXPECT_FALSE(AllDecodersEnabled(table_));
  EXPECT_TRUE(NoDecoderEnabled(table_));
  EXPECT_EQ(ApplyDecoderTable(session_, table_, nullptr), kApplyOk);
}

TEST_F(DecoderTableTest, ScannerWithoutDecodersGivesAnEmptyTable) {
  WriteState("");
  session_.OpenScanner(nullptr);
  LoadDecoderTable(session_, table_);
  EXPECT_EQ(table_.count, 0);
  EXPECT_FALSE(AllDecodersEnabled(table_));
  EXPECT_TRUE(NoDecoderEnabled(table_));
  // Drops the calls made by opening and loading, so that what is left in the trace can only come
  // from the two calls below.
  ClearTrace();
  EXPECT_EQ(ApplyDecoderTable(session_, table_, nullptr), kApplyOk);
  EXPECT_EQ(EnableAllDecoders(session_, table_, nullptr), 0);
  EXPECT_EQ(Trace(), "") << "nothing to ask the scanner";
}

TEST(DecoderTableFlags, AllAndNoneReadTheEnabledFields) {
  struct Case {
    std::vector<uint32_t> enabled;
    bool all;
    bool none;
  };
  // The two questions treat odd values differently: a 0 is what spoils "all", a 1 is what spoils
  // "none". That is why {2, 1} passes as all enabled, and {2, 0} as none enabled.
  const Case cases[] = {
      {{1, 1}, true, false}, {{1, 0}, false, false}, {{0, 0}, false, true},
      {{2, 0}, false, true},  // only 1 counts as enabled for "none"
      {{2, 1}, true, false},
  };
  for (const Case& c : cases) {
    DecoderTable table;
    table.count = static_cast<int32_t>(c.enabled.size());
    for (size_t k = 0; k < c.enabled.size(); ++k) table.entries[k].enabled = c.enabled[k];
    table.entries[c.enabled.size()].enabled = 1;  // past the count: never looked at
    EXPECT_EQ(AllDecodersEnabled(table), c.all) << ::testing::PrintToString(c.enabled);
    EXPECT_EQ(NoDecoderEnabled(table), c.none) << ::testing::PrintToString(c.enabled);
  }
}

// Runs the bulk switches three times on the same table, each starting from the state the previous
// one left in the scanner.
TEST_F(DecoderTableTest, EnableAllWithFailuresSaysSoPerDecoderAndEnablesTheRest) {
  WriteState(Decoder('7', false) + Decoder('5', false) + Decoder('<', false) + Decoder('4', false));
  session_.OpenScanner(nullptr);
  LoadDecoderTable(session_, table_);
  ASSERT_EQ(table_.count, 4);  // CODE128 CODE39 EAN8 EAN13
  table_.changed[1] = 1;
  Fail("SCAN_SetEnabledDecoders:7=31;SCAN_SetEnabledDecoders:5=31");
  // The result is a flag, not a count: two decoders fail here and it is still 1.
  EXPECT_EQ(EnableAllDecoders(session_, table_, &table_), 1);
  EXPECT_EQ(boxes_.Lines(),
            (Lines{"Erro|Cannot enable decoder CODE39", "Erro|Cannot enable decoder EAN13"}));
  // Any distinct address serves as the owner; it only has to reach the box unchanged.
  EXPECT_EQ(boxes_.boxes[0].owner, &table_);
  EXPECT_EQ(EnabledIds(), "4<");  // EAN8, CODE128 (sorted)
  // The enabled field follows what the scanner accepted, so the table still agrees with it after a
  // partial failure.
  EXPECT_EQ(Entry(0).enabled, 1u);
  EXPECT_EQ(Entry(1).enabled, 0u);
  EXPECT_EQ(Entry(2).enabled, 1u);
  EXPECT_EQ(Entry(3).enabled, 0u);
  EXPECT_EQ(table_.changed[1], 1u);
  EXPECT_EQ(table_.changed[0], 0u) << "changed flags left alone";

  boxes_.boxes.clear();
  // EAN8 and CODE128 are on at this point. Refusing EAN8 must not keep CODE128 from being switched
  // off.
  Fail("SCAN_SetEnabledDecoders:4=8");
  EXPECT_EQ(DisableAllDecoders(session_, table_, nullptr), 1);
  EXPECT_EQ(boxes_.Lines(), (Lines{"Erro|Cannot Disable decoder EAN8"}));
  EXPECT_EQ(EnabledIds(), "4");
  EXPECT_EQ(Entry(0).enabled, 0u);
  EXPECT_EQ(Entry(2).enabled, 1u);

  boxes_.boxes.clear();
  Fail("");
  EXPECT_EQ(EnableAllDecoders(session_, table_, nullptr), 0);
  EXPECT_TRUE(AllDecodersEnabled(table_));
  EXPECT_EQ(DisableAllDecoders(session_, table_, nullptr), 0);
  EXPECT_TRUE(NoDecoderEnabled(table_));
  EXPECT_EQ(EnabledIds(), "");
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST(ClampLengthsTest, RaisesToTheLowerBoundAndNeverLowersTheMaximum) {
  struct Case {
    uint16_t lower, upper;
    uint32_t min, max;
    uint32_t wantMin, wantMax;
  };
  // The minimum is first raised to the lower bound. If it exceeds the upper bound, it becomes the
  // smaller of that bound and the maximum: with 2..60, 70/50 gives 50/50 but 70/90 gives 60/90. A
  // maximum below the resulting minimum is raised to it, as 0/0 with 4..48 gives 4/4.
  const Case cases[] = {
      {2, 60, 1, 100, 2, 100},             // CODABAR: the maximum stays above the bound
      {2, 60, 70, 50, 50, 50},             // minimum above the bound: the smaller of max and hi
      {2, 60, 70, 90, 60, 90},
      {0, 48, 10, 10, 10, 10},
      {4, 48, 0, 0, 4, 4},
      {65535, 65535, 0, 0, 65535, 65535},  // no limits: both raised to 65535
      {1, 80, 0xFFFFFFFFu, 5, 5, 5},       // compared unsigned
      {1, 80, 7, 0xFFFFFFFFu, 7, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    DecoderTable table;
    // Entry 3 instead of 0, so a clamp that ignored its index would leave this entry as it was and
    // fail.
    DecoderEntry& entry = table.entries[3];
    entry.lowerBound = c.lower;
    entry.upperBound = c.upper;
    entry.minLength = c.min;
    entry.maxLength = c.max;
    ClampLengths(table, 3);
    EXPECT_EQ(entry.minLength, c.wantMin) << c.lower << ".." << c.upper << " " << c.min << "/" << c.max;
    EXPECT_EQ(entry.maxLength, c.wantMax) << c.lower << ".." << c.upper << " " << c.min << "/" << c.max;
  }
}

}  // namespace
}  // namespace ostrivel
