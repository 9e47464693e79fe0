// ApplyDecoderTable: what reaches the scanner, and the result and boxes of each failure.

#include <gtest/gtest.h>

#include "scanner_fixture.h"

namespace ostrivel {
namespace {

using testing::Decoder;
using Lines = std::vector<std::string>;

constexpr size_t kMin = scan::kParamsMinLengthOffset;
constexpr size_t kMax = scan::kParamsMaxLengthOffset;
size_t Word(size_t w) { return scan::ParamsWordOffset(w); }

// Each test starts with an open scanner and a table loaded from it, then edits the entries
// directly before calling ApplyDecoderTable.
class ApplyTest : public testing::ScannerFixture {
 protected:
  // Table order: CODABAR 0, CODE39 1, EAN13 2, I2OF5 3.
  void SetUp() override { Reset(); }

  // A fresh scanner and a freshly loaded table.
  void Reset() {
    // Reset also runs inside a test's loop, so a scanner left open by the previous round is closed
    // before its state is rewritten.
    if (session_.handle() != 0) session_.CloseScanner(nullptr);
    // The decoders are written in the order 7, 6, 5, 9, but loading puts them in catalogue order,
    // which gives the indexes above. The last two CODE39 words, 88 and 89, are markers for words
    // that no slot maps to.
    WriteState(Decoder('7', true, 2, 40, "0,0,0,0,0,0,0,0,88,89") + Decoder('6', false, 5, 50) +
               Decoder('5', true) + Decoder('9', false, 6, 80));
    session_.OpenScanner(nullptr);
    LoadDecoderTable(session_, table_);
    ASSERT_EQ(table_.count, 4);
    // Drops the calls made by opening and loading, so that a later trace holds only what the test
    // itself caused.
    ClearTrace();
  }
  DecoderEntry& Entry(int k) { return table_.entries[static_cast<size_t>(k)]; }
};

TEST_F(ApplyTest, LengthsReachTheScannerAfterTheClamp) {
  struct Case {
    int entry;
    uint8_t id;
    uint32_t min, max;         // typed into the entry
    uint32_t wantMin, wantMax; // written to the scanner
    uint32_t keptMin, keptMax; // left in the entry
  };
  // The clamp runs first and its result stays in the entry; a pair that is then equal goes out as
  // the decoder's bounds. For CODABAR (2 to 60), 70/50 becomes 50/50 in the entry but 2/60 in the
  // scanner.
  const Case cases[] = {
      {1, '7', 10, 10, 0, 48, 10, 10},   // equal lengths: the bounds are written instead
      {1, '7', 12, 30, 12, 30, 12, 30},
      {0, '6', 1, 100, 2, 100, 2, 100},  // raised to 2, not lowered to 60
      {0, '6', 70, 50, 2, 60, 50, 50},   // clamped to 50/50, so the bounds are written
      {2, '5', 0, 0, 65535, 65535, 65535, 65535},  // no limits: raised to the 65535 bounds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Entry(c.entry).minLength = c.min;
    Entry(c.entry).maxLength = c.max;
    table_.changed[static_cast<size_t>(c.entry)] = 1;
    EXPECT_EQ(ApplyDecoderTable(session_, table_, nullptr), kApplyOk);
    EXPECT_EQ(WordOf(c.id, kMin), c.wantMin);
    EXPECT_EQ(WordOf(c.id, kMax), c.wantMax);
    EXPECT_EQ(Entry(c.entry).minLength, c.keptMin);
    EXPECT_EQ(Entry(c.entry).maxLength, c.keptMax);
    // ApplyDecoderTable leaves the flag set, so it is cleared by hand; otherwise the next case
    // would write this entry's parameters as well.
    table_.changed[static_cast<size_t>(c.entry)] = 0;
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(ApplyTest, EnabledStatesGoToEveryDecoderButParametersOnlyToChangedOnes) {
  Entry(0).enabled = 1;  // CODABAR on
  Entry(1).enabled = 0;  // CODE39 off
  for (size_t k = 0; k < 8; ++k) Entry(1).slots[k] = 100 + static_cast<uint32_t>(k);
  Entry(1).minLength = 4;
  Entry(3).slots[0] = 1;  // I2OF5 changed in the table but not flagged
  table_.changed[1] = 1;
  EXPECT_EQ(ApplyDecoderTable(session_, table_, nullptr), kApplyOk);
  EXPECT_EQ(EnabledIds(), "56");  // sorted

  scan::ParamsRecord code39 = ParamsOf('7');
  // Slot k holds 100 + k, so each number tells which slot its word came from: word 2 takes slot 3
  // and word 7 takes slot 2. Words 8 and 9 must keep the scanner's own 88 and 89.
  const uint32_t wantWords[] = {100, 101, 103, 104, 106, 105, 107, 102, 88, 89};
  for (size_t w = 0; w < 10; ++w) EXPECT_EQ(scan::GetU32(&code39[Word(w)]), wantWords[w]) << w;
  EXPECT_EQ(scan::GetU32(&code39[kMin]), 4u);
  EXPECT_EQ(scan::GetU32(&code39[kMax]), 40u);
  EXPECT_EQ(WordOf('9', Word(1)), 0u) << "unflagged entries keep the scanner's parameters";
  EXPECT_EQ(WordOf('9', kMin), 6u);
  std::string trace = Trace();
  EXPECT_NE(trace.find("SCAN_SetDecoderParams 0x37 -> 0"), std::string::npos);
  EXPECT_EQ(trace.find("SCAN_SetDecoderParams 0x39"), std::string::npos) << trace;
  EXPECT_EQ(table_.changed[1], 1u) << "flags are not cleared";
}

// A later failure replaces the result of an earlier one, whatever its kind: a failed enable of
// CODABAR followed by failed CODE39 parameters gives kApplyParamsFailed, and failed CODE39
// parameters followed by a failed enable of I2OF5 gives kApplyEnableFailed.
TEST_F(ApplyTest, ResultIsTheKindOfTheLastFailure) {
  struct Case {
    const char* plan;
    std::vector<int> changed;
    int result;
    Lines boxes;
    bool code39ParamsWritten;
  };
  // CODE39 is enabled in the table, so "disable CODE39" fails nothing; enabling CODABAR does.
  const Case cases[] = {
      {"SCAN_SetEnabledDecoders:6=31", {1}, kApplyOk, {}, true},  // unflagged enable failure
      {"SCAN_SetEnabledDecoders:6=31", {0, 1}, kApplyEnableFailed, {"Error|Cannot enable CODABAR"}, true},
      {"SCAN_SetDecoderParams:7=9", {1}, kApplyParamsFailed, {"Error|Cannot set CODE39 's parameter"}, false},
      {"SCAN_SetEnabledDecoders:6=31;SCAN_SetDecoderParams:7=9",
       {0, 1},
       kApplyParamsFailed,
       {"Error|Cannot enable CODABAR", "Error|Cannot set CODE39 's parameter"},
       false},
      {"SCAN_SetDecoderParams:7=9;SCAN_SetEnabledDecoders:9=31",
       {1, 3},
       kApplyEnableFailed,
       {"Error|Cannot set CODE39 's parameter", "Error|Cannot enable I2OF5"},
       false},
      {"SCAN_GetEnabledDecoders=3", {1}, kApplyEnableFailed, {"Error|Cannot enable CODE39"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    Reset();
    boxes_.boxes.clear();
    for (int k : c.changed) table_.changed[static_cast<size_t>(k)] = 1;
    // Both decoders are off in the scanner, so switching them on here gives the planned failures
    // for 6 and 9 a call to hit.
    Entry(0).enabled = 1;
    Entry(3).enabled = 1;
    Entry(1).minLength = 7;
    ClearTrace();
    // The plan is set only after Reset, because loading also reads the enabled decoders and would
    // meet a failure meant for the apply.
    Fail(c.plan);
    EXPECT_EQ(ApplyDecoderTable(session_, table_, &table_), c.result);
    EXPECT_EQ(boxes_.Lines(), c.boxes);
    for (const auto& box : boxes_.boxes) EXPECT_EQ(box.owner, &table_);
    EXPECT_EQ(Trace().find("SCAN_SetDecoderParams 0x37 -> 0") != std::string::npos,
              c.code39ParamsWritten);
    EXPECT_EQ(Trace().find("SCAN_SetDecoderParams 0x36") != std::string::npos,
              false) << "a failed enable writes no parameters";
    // Lifts the plan before the next round's Reset closes, reopens and reloads.
    Fail("");
  }
}

TEST_F(ApplyTest, DecodersTheScannerNoLongerSupportsAreSkipped) {
  // With every flag set, a missing parameter write can only come from the failed support query,
  // not from an unflagged entry.
  table_.changed.fill(1);
  Fail("SCAN_GetSupportedDecoders=5");
  EXPECT_EQ(ApplyDecoderTable(session_, table_, nullptr), kApplyOk);
  std::string trace = Trace();
  EXPECT_EQ(trace.find("SCAN_SetEnabledDecoders"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("SCAN_SetDecoderParams"), std::string::npos) << trace;
}

}  // namespace
}  // namespace ostrivel
