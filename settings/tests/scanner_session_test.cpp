// ScannerSession against the simulated scanner library.

#include <gtest/gtest.h>

#include "scanner_fixture.h"

namespace ostrivel {
namespace {

using testing::Decoder;
using Lines = std::vector<std::string>;

class ScannerSessionTest : public testing::ScannerFixture {};

TEST_F(ScannerSessionTest, OpenAndCloseWalkTheCallsAndReportEachFailure) {
  struct Case {
    const char* plan;
    Lines boxes;
    int32_t closeResult;
    const char* closeCalls;  // calls made by CloseScanner, in order
  };
  // The first failure that CloseScanner reports decides its result: with disable giving 7 and
  // close giving 9, the result is 7 and there is one box. A failed soft trigger is not reported at
  // all. Every later call is still made after a failure. When opening failed there is no handle,
  // so closing makes no calls and returns 0.
  const Case cases[] = {
      {"", {}, 0, "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 0\nSCAN_Close -> 0\n"},
      {"SCAN_Open=2", {"Error|Cannot open Scanner", "Error|Cannot Enable Scanner"}, 0, ""},
      {"SCAN_Enable=5",
       {"Error|Cannot Enable Scanner"},
       0,
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 0\nSCAN_Close -> 0\n"},
      {"SCAN_Disable=7",
       {"Error|Cannot disable scanner"},
       7,
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 7\nSCAN_Close -> 0\n"},
      {"SCAN_Close=9",
       {"Error|Cannot close scanner"},
       9,
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 0\nSCAN_Close -> 9\n"},
      {"SCAN_Enable=5;SCAN_Disable=7;SCAN_SetSoftTrigger=3",
       {"Error|Cannot Enable Scanner", "Error|Cannot disable scanner"},
       7,
       "SCAN_SetSoftTrigger 0 -> 3\nSCAN_Disable -> 7\nSCAN_Close -> 0\n"},
      {"SCAN_Disable=7;SCAN_Close=9",
       {"Error|Cannot disable scanner"},
       7,
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 7\nSCAN_Close -> 9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    boxes_.boxes.clear();
    Fail(c.plan);
    session_.OpenScanner(nullptr);
    EXPECT_TRUE(session_.enabled()) << "enabled whatever the enable call said";
    // Kept because CloseScanner resets the handle, and the checks below need to know whether
    // opening worked.
    SCAN_HANDLE opened = session_.handle();
    // Drops the calls made while opening, so the trace holds just what CloseScanner does.
    ClearTrace();
    EXPECT_EQ(session_.CloseScanner(nullptr), c.closeResult);
    EXPECT_EQ(boxes_.Lines(), c.boxes);
    EXPECT_EQ(Trace(), c.closeCalls);
    EXPECT_EQ(session_.handle(), 0u) << "the session is closed on every way";
    EXPECT_EQ(session_.enabled(), opened == 0) << "a session that never opened keeps its flag";
    Fail("");
    // A scanner whose close failed stays open in the simulator; release it for the next case.
    bool closeFailed = std::string(c.closeCalls).find("SCAN_Close -> 0") == std::string::npos;
    // The row where opening failed has no close call in its text either, so closeFailed is true
    // there too; the handle test keeps it from closing a scanner that was never opened.
    if (closeFailed && opened != 0) {
      EXPECT_EQ(SCAN_Close(opened), 0);
    }
    // Opening once more shows that the case left no open scanner behind.
    SCAN_HANDLE probe = 0;
    ASSERT_EQ(SCAN_Open("SCN1:", &probe), 0);
    SCAN_Close(probe);
    // A session that never opened still has its enabled flag set, which would leak into the next
    // case.
    session_ = ScannerSession();
  }
}

TEST_F(ScannerSessionTest, SupportIsAskedAnewAndFailuresMeanUnsupported) {
  WriteState(Decoder('7', true) + Decoder('5', false));
  session_.OpenScanner(nullptr);
  ClearTrace();
  EXPECT_TRUE(session_.IsDecoderSupported("7"));
  EXPECT_TRUE(session_.IsDecoderSupported("5"));
  EXPECT_FALSE(session_.IsDecoderSupported("e"));
  // One query per question, so the answer is not cached between calls.
  EXPECT_EQ(Trace(),
            "SCAN_GetSupportedDecoders -> 0\nSCAN_GetSupportedDecoders -> 0\n"
            "SCAN_GetSupportedDecoders -> 0\n");
  Fail("SCAN_GetSupportedDecoders=21");
  EXPECT_FALSE(session_.IsDecoderSupported("7"));
}

TEST_F(ScannerSessionTest, ScannerWithNoDecodersSupportsNothing) {
  WriteState("# empty\n");
  session_.OpenScanner(nullptr);
  EXPECT_FALSE(session_.IsDecoderSupported("7"));
}

TEST_F(ScannerSessionTest, EnableAndDisableSetOnlyWhenTheListChanges) {
  WriteState(Decoder('7', true) + Decoder('5', false) + Decoder('<', true) + Decoder('4', false));
  session_.OpenScanner(nullptr);
  struct Step {
    bool enable;
    uint8_t id;
    int32_t result;
    const char* sent;  // the list the set call carried, or "" for no set call
  };
  // The scanner lists 7 and < as enabled (in its own order).
  const Step steps[] = {
      {true, '7', 0, ""},                 // already enabled
      {false, '5', 0, ""},                // not enabled
      {true, '5', 0, "0x37,0x3C,0x35"},   // appended after the last one
      {false, '7', 0, "0x35,0x3C"},       // the rest move down
      {false, '<', 0, "0x35"},
      {false, '5', 0, "(none)"},
      {false, '5', 0, ""},                // from an empty list
      {true, 'e', SCAN_ERROR_NOT_SUPPORTED, "0x65"},
  };
  // The steps share one scanner and build on each other: enabling 5 appends it to 7 and <, and
  // removing 7 then leaves 5 and <. Reordering them changes the expected lists.
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.enable ? "enable " : "disable ") + static_cast<char>(s.id));
    ClearTrace();
    EXPECT_EQ(s.enable ? session_.EnableDecoder(s.id) : session_.DisableDecoder(s.id), s.result);
    std::string sent = *s.sent ? std::string("SCAN_SetEnabledDecoders ") + s.sent : "";
    EXPECT_EQ(Called("SCAN_SetEnabledDecoders"), !sent.empty()) << Trace();
    if (!sent.empty()) {
      EXPECT_TRUE(Called(sent)) << Trace();
    }
  }
  EXPECT_EQ(EnabledIds(), "");
  // When the current list cannot be read, both calls hand back that error.
  Fail("SCAN_GetEnabledDecoders=31");
  EXPECT_EQ(session_.EnableDecoder('7'), 31);
  EXPECT_EQ(session_.DisableDecoder('7'), 31);
  // The failure is tied to identifier 7. The refused call leaves 7 out of the list, so enabling 5
  // afterwards sends a list without it and succeeds.
  Fail("SCAN_SetEnabledDecoders:7=32");
  EXPECT_EQ(session_.EnableDecoder('7'), 32);
  EXPECT_EQ(session_.EnableDecoder('5'), 0);
}

TEST_F(ScannerSessionTest, EnableNeverWritesPastAFullList) {
  std::string state;
  // 128 enabled decoders fill the list. One more is refused with kEnabledListFull before any set
  // call, while an identifier already listed still gives 0, so the duplicate test must come before
  // the capacity test.
  for (int id = 1; id <= 128; ++id) state += Decoder(static_cast<uint8_t>(id), true);
  WriteState(state);
  session_.OpenScanner(nullptr);
  ClearTrace();
  EXPECT_EQ(session_.EnableDecoder(200), kEnabledListFull);
  EXPECT_FALSE(Called("SCAN_SetEnabledDecoders"));
  EXPECT_EQ(session_.EnableDecoder(128), 0) << "already in the full list";
  EXPECT_EQ(session_.DisableDecoder(1), 0);
  EXPECT_EQ(EnabledIds().size(), 127u);
}

}  // namespace
}  // namespace ostrivel
