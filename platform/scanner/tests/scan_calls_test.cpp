// The exported calls of the simulated scanner, through the real shared library.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ce/temp_dir.h"
#include "record_helpers.h"
#include "scan_records.h"
#include "scnapi32.h"

namespace {

using scan::GetU32;
using scan::PutU32;

using scan::testing::EmptyList;
using scan::testing::EmptyParams;
using scan::testing::Ids;
using scan::testing::ListOf;
using scan::testing::ReadFile;

// Each test starts with the scanner open on a state file and a trace file of its own. The
// environment members are built before SetUp runs, so SCAN_Open already sees them.
class ScanCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SCAN_Open("SCN1:", &handle_), 0); }
  // The result is ignored because a test may have closed the handle itself or ended with a failed
  // open.
  void TearDown() override { SCAN_Close(handle_); }

  std::vector<uint8_t> Enabled() {
    scan::ListRecord record = EmptyList();
    EXPECT_EQ(SCAN_GetEnabledDecoders(handle_, record.data()), 0);
    return Ids(record);
  }

  // Must stay the first member: the initialisers below build their paths from it, and being
  // destroyed last it outlives the variables that point into it.
  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv state_{"SCNAPI32_STATE", (dir_ / "scanner.state").string()};
  ce::testing::ScopedEnv fail_{"SCNAPI32_FAIL", ""};
  ce::testing::ScopedEnv trace_{"SCNAPI32_TRACE", (dir_ / "trace.log").string()};
  SCAN_HANDLE handle_ = 0;
};

TEST_F(ScanCallsTest, HandlesAreCheckedAndOneOpenAtATime) {
  EXPECT_NE(handle_, 0u);
  SCAN_HANDLE other = 0;
  EXPECT_EQ(SCAN_Open("SCN1:", &other), SCAN_ERROR_BUSY);
  EXPECT_EQ(SCAN_Enable(0), SCAN_ERROR_INVALID_HANDLE);
  // A number that no open has handed out must be refused just like 0.
  EXPECT_EQ(SCAN_Enable(handle_ + 1), SCAN_ERROR_INVALID_HANDLE);
  uint32_t trigger = 0;
  EXPECT_EQ(SCAN_Enable(handle_), 0);
  EXPECT_EQ(SCAN_SetSoftTrigger(handle_, &trigger), 0);
  EXPECT_EQ(SCAN_SetSoftTrigger(handle_, nullptr), SCAN_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SCAN_Disable(handle_), 0);
  EXPECT_EQ(SCAN_Close(handle_), 0);
  EXPECT_EQ(SCAN_Close(handle_), SCAN_ERROR_INVALID_HANDLE) << "a closed handle is dead";
  // The scanner is closed at this point, so a busy answer cannot hide the one about the unknown
  // name.
  EXPECT_EQ(SCAN_Open("SCN2:", &other), SCAN_ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SCAN_Open("SCN1:", &other), 0);
  EXPECT_NE(other, handle_) << "a new open gives a new handle";
  // Hands the new handle to TearDown, which would otherwise close the dead one and leave the
  // scanner open.
  handle_ = other;
}

TEST_F(ScanCallsTest, ListRecordIsFilledByteByByte) {
  scan::ListRecord record = EmptyList();
  ASSERT_EQ(SCAN_GetSupportedDecoders(handle_, record.data()), 0);
  uint32_t count = GetU32(&record[scan::kListCountOffset]);
  ASSERT_GT(count, 0u);
  // The bound also keeps the count within one byte, which the next two checks need: record[8]
  // holds all of it and record[9] is 0.
  ASSERT_LT(count, 41u) << "a realistic subset, not every decoder";
  EXPECT_EQ(record[8], count) << "little-endian count";
  EXPECT_EQ(record[9], 0);
  EXPECT_EQ(GetU32(&record[scan::kListAllocatedOffset]), 140u) << "left alone";
  // The used size is the 12 bytes before the identifiers plus one byte for each of them, so 20
  // decoders would give 32.
  EXPECT_EQ(GetU32(&record[scan::kListUsedOffset]), 12 + count);
  // The first byte after the list must still hold the filler from EmptyList.
  EXPECT_EQ(record[scan::kListIdsOffset + count], 0xEE) << "nothing written past the list";
  std::vector<uint8_t> ids = Ids(record);
  EXPECT_NE(std::find(ids.begin(), ids.end(), '7'), ids.end()) << "CODE39 supported";
  EXPECT_EQ(std::find(ids.begin(), ids.end(), 'e'), ids.end()) << "AUSPOSTAL not supported";

  // One byte short of the 140 accepted above, which is room for 12 bytes and 128 identifiers.
  scan::ListRecord small = EmptyList(139);
  EXPECT_EQ(SCAN_GetSupportedDecoders(handle_, small.data()), SCAN_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(SCAN_GetEnabledDecoders(handle_, nullptr), SCAN_ERROR_INVALID_PARAMETER);
}

TEST_F(ScanCallsTest, SetEnabledLeavesExactlyTheListedDecodersOn) {
  // The list replaces the enabled set and is not added to it, so everything but '5' and '7' goes
  // off.
  scan::ListRecord two = ListOf("57");
  ASSERT_EQ(SCAN_SetEnabledDecoders(handle_, two.data()), 0);
  std::vector<uint8_t> on = Enabled();
  // Sorted because the test does not depend on the order in which the scanner lists its decoders.
  std::sort(on.begin(), on.end());
  EXPECT_EQ(on, (std::vector<uint8_t>{'5', '7'}));

  // '5' is supported and 'e' is not. Had the call been applied in part, only '5' would be on, and
  // the size of 2 checked below would fail.
  scan::ListRecord unsupported = ListOf("5e");
  EXPECT_EQ(SCAN_SetEnabledDecoders(handle_, unsupported.data()), SCAN_ERROR_NOT_SUPPORTED);
  scan::ListRecord tooMany = ListOf("5");
  // Only the count is raised, to one more than the 128 identifiers a 140-byte record can hold; the
  // call must refuse it on the count alone.
  PutU32(&tooMany[scan::kListCountOffset], 129);
  EXPECT_EQ(SCAN_SetEnabledDecoders(handle_, tooMany.data()), SCAN_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Enabled().size(), 2u) << "refused calls change nothing";

  // A count of 0 is a valid request that switches every decoder off, not an error.
  scan::ListRecord none = ListOf("");
  ASSERT_EQ(SCAN_SetEnabledDecoders(handle_, none.data()), 0);
  EXPECT_TRUE(Enabled().empty());
}

TEST_F(ScanCallsTest, ParamsRecordRoundTripsEveryWord) {
  scan::ParamsRecord record = EmptyParams();
  ASSERT_EQ(SCAN_GetDecoderParams(handle_, "7", record.data()), 0);
  EXPECT_EQ(GetU32(&record[scan::kParamsAllocatedOffset]), 100u);
  // EmptyParams set the used size to 8, so 100 shows that the call updated it.
  EXPECT_EQ(GetU32(&record[scan::kParamsUsedOffset]), 100u);
  EXPECT_EQ(GetU32(&record[scan::kParamsMinLengthOffset]), 2u);
  EXPECT_EQ(GetU32(&record[scan::kParamsMaxLengthOffset]), 48u);

  PutU32(&record[scan::kParamsMinLengthOffset], 5);
  // The largest 32-bit value must come back unchanged, neither clamped to a length nor read as -1.
  PutU32(&record[scan::kParamsMaxLengthOffset], 0xFFFFFFFFu);
  // Each word carries its own index in the low byte, so a swapped or skipped word shows up: word
  // 19 is 0xA1B2C300 + 0x13 = 0xA1B2C313.
  for (size_t w = 0; w < scan::kParamsWordCount; ++w)
    PutU32(&record[scan::ParamsWordOffset(w)], 0xA1B2C300u + static_cast<uint32_t>(w));
  ASSERT_EQ(SCAN_SetDecoderParams(handle_, "7", record.data()), 0);

  // A fresh record, so the values checked below can only have come from the scanner.
  scan::ParamsRecord back = EmptyParams();
  ASSERT_EQ(SCAN_GetDecoderParams(handle_, "7", back.data()), 0);
  EXPECT_EQ(GetU32(&back[scan::kParamsMinLengthOffset]), 5u);
  EXPECT_EQ(GetU32(&back[scan::kParamsMaxLengthOffset]), 0xFFFFFFFFu);
  // Word 0 is 0xA1B2C300 and lies in memory as 00 C3 B2 A1, lowest byte first.
  EXPECT_EQ(back[scan::kParamsWordsOffset], 0x00);
  EXPECT_EQ(back[scan::kParamsWordsOffset + 3], 0xA1) << "little-endian words";
  EXPECT_EQ(GetU32(&back[scan::ParamsWordOffset(19)]), 0xA1B2C313u);

  scan::ParamsRecord other = EmptyParams();
  ASSERT_EQ(SCAN_GetDecoderParams(handle_, "5", other.data()), 0);
  EXPECT_NE(GetU32(&other[scan::kParamsMinLengthOffset]), 5u) << "only CODE39 changed";

  // An identifier is exactly one character. 'e' is well formed but unsupported, while "77" and an
  // empty string are malformed, and the two kinds get different codes.
  EXPECT_EQ(SCAN_GetDecoderParams(handle_, "e", record.data()), SCAN_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(SCAN_GetDecoderParams(handle_, "77", record.data()), SCAN_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SCAN_GetDecoderParams(handle_, "", record.data()), SCAN_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SCAN_SetDecoderParams(handle_, nullptr, record.data()), SCAN_ERROR_INVALID_PARAMETER);
  // The record is otherwise the one accepted before, so the allocated size of 99 is the sole
  // reason for the refusal.
  PutU32(&record[scan::kParamsAllocatedOffset], 99);
  EXPECT_EQ(SCAN_SetDecoderParams(handle_, "7", record.data()), SCAN_ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(ScanCallsTest, StateFileKeepsSettingsForTheNextStartAndIsReadBack) {
  scan::ListRecord one = ListOf("7");
  ASSERT_EQ(SCAN_SetEnabledDecoders(handle_, one.data()), 0);
  // Closed before the file is read and replaced, so that the next open has to load what is written
  // here.
  ASSERT_EQ(SCAN_Close(handle_), 0);
  std::string text = ReadFile(dir_ / "scanner.state");
  EXPECT_NE(text.find("decoder=0x37 name=CODE39 enabled=1 min=2 max=48"), std::string::npos)
      << text;
  EXPECT_NE(text.find("decoder=0x35 name=EAN13 enabled=0"), std::string::npos) << text;

  // The file decides which decoders exist, not just their settings: after it is loaded only the
  // two listed are supported. The name may be left out, as in the first entry, and 0x27 is the
  // apostrophe.
  dir_.Write("scanner.state",
             "# hand-written\n"
             "decoder=0x37 enabled=0 min=3 max=20 words=1,2\n"
             "decoder=0x27 name=PLESSEY enabled=1\n");
  ASSERT_EQ(SCAN_Open("SCN1:", &handle_), 0);
  scan::ListRecord supported = EmptyList();
  ASSERT_EQ(SCAN_GetSupportedDecoders(handle_, supported.data()), 0);
  EXPECT_EQ(Ids(supported), (std::vector<uint8_t>{'7', '\''}));
  EXPECT_EQ(Enabled(), (std::vector<uint8_t>{'\''}));
  scan::ParamsRecord record = EmptyParams();
  ASSERT_EQ(SCAN_GetDecoderParams(handle_, "7", record.data()), 0);
  EXPECT_EQ(GetU32(&record[scan::kParamsMinLengthOffset]), 3u);
  EXPECT_EQ(GetU32(&record[scan::ParamsWordOffset(1)]), 2u);
  // The entry gave two words, so the later ones read as 0.
  EXPECT_EQ(GetU32(&record[scan::ParamsWordOffset(2)]), 0u);
}

TEST_F(ScanCallsTest, UnreadableStateFileRefusesTheOpenNamingIt) {
  // Frees the scanner first, so that each open below is judged by its state file and not refused
  // as busy.
  ASSERT_EQ(SCAN_Close(handle_), 0);
  struct Case {
    const char* name;
    bool folder;
    // Begins with the file's name, so joining it to the folder yields the full path followed by
    // the rest of the message.
    const char* why;
  };
  const Case cases[] = {{"malformed.state", false, "malformed.state:1: enabled must be 0 or 1"},
                        {"folder.state", true, "folder.state: is a folder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Making "inside" also makes its parent, which turns the state path itself into a folder that
    // is not empty.
    if (c.folder) std::filesystem::create_directories(dir_ / c.name / "inside");
    else dir_.Write(c.name, "decoder=0x37 enabled=maybe\n");
    // Lasts for one pass; the fixture's own state path is back in force for the open after the
    // loop.
    ce::testing::ScopedEnv state("SCNAPI32_STATE", (dir_ / c.name).string());
    SCAN_HANDLE handle = 0;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SCAN_Open("SCN1:", &handle), SCAN_ERROR_INVALID_DATA);
    std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find((dir_ / c.why).string()), std::string::npos) << warning;
    EXPECT_EQ(handle, 0u);
  }
  ASSERT_EQ(SCAN_Open("SCN1:", &handle_), 0) << "a refused open leaves the scanner free";
}

TEST_F(ScanCallsTest, InjectedFailuresReturnTheirCodeAndChangeNothing) {
  // Taken before any fault is planned, as the text the file must still have after the refused
  // calls.
  std::string before = ReadFile(dir_ / "scanner.state");
  {
    // The plan is set after SetUp opened the scanner and still takes effect, and it ends with this
    // block.
    ce::testing::ScopedEnv fail("SCNAPI32_FAIL",
                                "SCAN_SetEnabledDecoders:5=31;SCAN_SetDecoderParams:0x37=9");
    scan::ListRecord list = EmptyList();
    ASSERT_EQ(SCAN_GetEnabledDecoders(handle_, list.data()), 0);
    std::vector<uint8_t> on = Ids(list);
    // Both decoders must start enabled, or leaving '5' out of the list would switch nothing and
    // its rule would not fire.
    ASSERT_NE(std::find(on.begin(), on.end(), '5'), on.end());
    ASSERT_NE(std::find(on.begin(), on.end(), '7'), on.end());

    scan::ListRecord withoutEan13 = EmptyList();
    std::vector<uint8_t> rest;
    std::copy_if(on.begin(), on.end(), std::back_inserter(rest), [](uint8_t id) { return id != '5'; });
    withoutEan13 = ListOf(std::string(rest.begin(), rest.end()));
    // The rule for '5' is matched against the decoders a call would switch, not those it lists.
    // This list omits '5' and fails because '5' would go off; the next one contains '5' and
    // succeeds because it is on already.
    EXPECT_EQ(SCAN_SetEnabledDecoders(handle_, withoutEan13.data()), 31) << "switches EAN13";
    EXPECT_EQ(SCAN_SetEnabledDecoders(handle_, list.data()), 0) << "switches nothing";

    scan::ParamsRecord record = EmptyParams();
    ASSERT_EQ(SCAN_GetDecoderParams(handle_, "7", record.data()), 0);
    EXPECT_EQ(SCAN_SetDecoderParams(handle_, "7", record.data()), 9);
    // The accepted call that switched nothing must leave the text as it was, just like the two
    // refused ones.
    EXPECT_EQ(ReadFile(dir_ / "scanner.state"), before);
    // Loads the other decoder's own values, so that writing them back is an ordinary accepted
    // call.
    ASSERT_EQ(SCAN_GetDecoderParams(handle_, "5", record.data()), 0);
    EXPECT_EQ(SCAN_SetDecoderParams(handle_, "5", record.data()), 0) << "other decoders work";
  }
  struct Case {
    const char* plan;
    const char* call;
  };
  // SCAN_Close is among the cases because its planned failure must not release the handle; the
  // SCAN_Enable after the loop relies on that.
  const Case cases[] = {{"SCAN_Enable=1167", "SCAN_Enable"},
                        {"SCAN_Disable=1167", "SCAN_Disable"},
                        {"SCAN_GetSupportedDecoders=1167", "SCAN_GetSupportedDecoders"},
                        {"SCAN_GetEnabledDecoders=1167", "SCAN_GetEnabledDecoders"},
                        {"SCAN_GetDecoderParams:7=1167", "SCAN_GetDecoderParams"},
                        {"SCAN_Close=1167", "SCAN_Close"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    ce::testing::ScopedEnv fail("SCNAPI32_FAIL", c.plan);
    scan::ListRecord list = EmptyList();
    scan::ParamsRecord params = EmptyParams();
    std::string call = c.call;
    // The last branch takes whatever name is left, so a new case needs a branch of its own or it
    // will call SCAN_Close.
    int32_t r = call == "SCAN_Enable"                 ? SCAN_Enable(handle_)
                : call == "SCAN_Disable"              ? SCAN_Disable(handle_)
                : call == "SCAN_GetSupportedDecoders" ? SCAN_GetSupportedDecoders(handle_, list.data())
                : call == "SCAN_GetEnabledDecoders"   ? SCAN_GetEnabledDecoders(handle_, list.data())
                : call == "SCAN_GetDecoderParams"     ? SCAN_GetDecoderParams(handle_, "7", params.data())
                                                      : SCAN_Close(handle_);
    EXPECT_EQ(r, 1167);
    // A planned failure must return before anything is written, so the count still shows the
    // filler. This tells something only for the two calls that are given the list.
    EXPECT_EQ(GetU32(&list[scan::kListCountOffset]), 0xEEEEEEEEu) << "record untouched";
  }
  EXPECT_EQ(SCAN_Enable(handle_), 0) << "the failed close left the handle open";

  // The loop's plans have ended, so this close works, and the open below meets its planned code
  // instead of a busy scanner.
  ASSERT_EQ(SCAN_Close(handle_), 0);
  ce::testing::ScopedEnv fail("SCNAPI32_FAIL", "SCAN_Open=55");
  EXPECT_EQ(SCAN_Open("SCN1:", &handle_), 55);
}

TEST_F(ScanCallsTest, TraceRecordsEveryCallWithItsResult) {
  scan::ListRecord list = ListOf("7<");
  ASSERT_EQ(SCAN_SetEnabledDecoders(handle_, list.data()), 0);
  scan::ParamsRecord record = EmptyParams();
  EXPECT_EQ(SCAN_GetDecoderParams(handle_, "e", record.data()), SCAN_ERROR_NOT_SUPPORTED);
  // The trace is read while the scanner is still open, so finished calls must already be in the
  // file. The SCAN_Open line comes from SetUp.
  std::string trace = ReadFile(dir_ / "trace.log");
  EXPECT_NE(trace.find("SCAN_Open SCN1: -> 0\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("SCAN_SetEnabledDecoders 0x37,0x3C -> 0\n"), std::string::npos) << trace;
  // A refused call is traced too. Identifiers are written in hexadecimal, 'e' being 0x65, and
  // results in decimal, where 50 is SCAN_ERROR_NOT_SUPPORTED.
  EXPECT_NE(trace.find("SCAN_GetDecoderParams 0x65 -> 50\n"), std::string::npos) << trace;
}

}  // namespace
