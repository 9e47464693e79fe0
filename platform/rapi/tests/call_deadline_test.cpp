// Every librapi call is bounded as a whole: a terminal that trickles an answer a byte at a time,
// each byte in time for any bound on one read, still ends the call at its deadline
// ($RAPI_CALL_TIMEOUT_MS, short here), and the connection with it.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "ce/temp_dir.h"
#include "rapi/rapi.h"
#include "rapi/scripted_terminal.h"

namespace {

using ce::testing::ScopedEnv;
using rapi::testing::ScriptedTerminal;
using namespace std::chrono_literals;

// Far beyond the deadline below, far within what a test may take: a call still running then
// has no bound of its own.
constexpr auto kWatchdog = 5s;
constexpr auto kGap = 1s;  // between two bytes of a trickled answer: twelve bytes take 12 s

class CallDeadlineTest : public ::testing::Test {
 protected:
  void TearDown() override { CeRapiUninit(); }
  ScopedEnv deadline{rapi::kRapiCallTimeoutVariable, "300"};
};

// Starts an attempt; the event's descriptor, -1 when the attempt did not start.
int StartAttempt(RapiInit* init, const ScriptedTerminal& terminal) {
  ScopedEnv endpoint(rapi::kRapiEndpointVariable, terminal.endpoint());
  return CeRapiInitEx(init) < 0 ? -1 : static_cast<int>(init->heRapiInit);
}

bool Signalled(int event, std::chrono::milliseconds wait) {
  pollfd p{event, POLLIN, 0};
  uint64_t count = 0;
  return poll(&p, 1, static_cast<int>(wait.count())) == 1 && read(event, &count, sizeof count) == sizeof count;
}

TEST_F(CallDeadlineTest, ATrickledAnswerEndsTheCallAtItsDeadline) {
  struct Case {
    const char* what;
    int trickledAnswer;                // the greeting's answer is the first
    std::function<bool()> callFailed;  // runs the call; true when it failed
  } cases[] = {
      {"a metric", 2, [] { return CeGetSystemMetrics(4) == 0; }},
      {"a file made",
       2,
       [] {
         return CeCreateFile(u"\\a.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0) ==
                rapi::kInvalidHandle;
       }},
      {"a write behind, told at the close",
       3,
       [] {
         uint32_t file = CeCreateFile(u"\\a.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
         uint32_t written = 0;
         bool wrote = CeWriteFile(file, "block", 5, &written, nullptr) != 0;  // goes behind: its answer trickles
         return wrote && CeCloseHandle(file) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal terminal({}, {c.trickledAnswer, kGap});
    RapiInit init{sizeof(RapiInit), 0, 0};
    int event = StartAttempt(&init, terminal);
    ASSERT_TRUE(event >= 0 && Signalled(event, 5000ms) && init.hrRapiInit == 0);
    auto call = std::async(std::launch::async, c.callFailed);
    bool ended = call.wait_for(kWatchdog) == std::future_status::ready;
    if (!ended) terminal.Join();  // lets the call end, so the test can
    ASSERT_TRUE(ended) << "the call outlived its deadline";
    EXPECT_TRUE(call.get());
    EXPECT_EQ(CeGetLastError(), rapi::kErrorTimeout);
    EXPECT_EQ(CeGetSystemMetrics(4), 0) << "a link cut inside an answer is not used again";
    EXPECT_EQ(CeGetLastError(), rapi::kErrorNotConnected);
    CeRapiUninit();
  }
}

// The probe's case: the greeting's answer trickles. Whether the caller gives up first or waits,
// the attempt ends in time.
TEST_F(CallDeadlineTest, ATrickledGreetingEndsTheAttempt) {
  {
    SCOPED_TRACE("the caller waits");
    ScriptedTerminal terminal({}, {1, kGap});
    RapiInit init{sizeof(RapiInit), 0, 0};
    int event = StartAttempt(&init, terminal);
    ASSERT_GE(event, 0);
    bool signalled = Signalled(event, kWatchdog);
    if (!signalled) terminal.Join();
    ASSERT_TRUE(signalled) << "the attempt outlived its deadline";
    EXPECT_LT(init.hrRapiInit, 0);
    CeRapiUninit();
  }
  {
    SCOPED_TRACE("the caller gives up first");
    ScriptedTerminal terminal({}, {1, kGap});
    ScopedEnv longer(rapi::kRapiCallTimeoutVariable, "60000");
    RapiInit init{sizeof(RapiInit), 0, 0};
    int event = StartAttempt(&init, terminal);
    ASSERT_GE(event, 0);
    EXPECT_FALSE(Signalled(event, 250ms)) << "the greeting is still on its way";
    auto uninit = std::async(std::launch::async, [] { return CeRapiUninit(); });
    bool ended = uninit.wait_for(kWatchdog) == std::future_status::ready;
    if (!ended) terminal.Join();
    ASSERT_TRUE(ended) << "CeRapiUninit waited for the trickle";
    EXPECT_EQ(uninit.get(), 0);
  }
}

}  // namespace
