// Every librapi call is bounded as a whole: a terminal that trickles an answer a byte at a time,
// each byte in time for any bound on one read, still ends the call at its deadline
// ($RAPI_CALL_TIMEOUT_MS, short here), and the connection with it.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "ce/temp_dir.h"
#include "rapi/link_rig.h"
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
  // A device of the test's own, plugged into its manager.
  std::unique_ptr<ScriptedTerminal> Plug(ScriptedTerminal::Trickle trickle, std::chrono::milliseconds sessionDelay = {}) {
    ScriptedTerminal::Script script;
    script.sessionDelay = sessionDelay;
    auto terminal = std::make_unique<ScriptedTerminal>(script, trickle, rig.wm5Endpoint(), "scripted-" + std::to_string(++devices));
    EXPECT_TRUE(terminal->plugged() && rig.WaitListed(terminal->name(), "connected"));
    return terminal;
  }
  // Starts an attempt; the event's descriptor, -1 when the attempt did not start.
  int StartAttempt(RapiInit* init, const ScriptedTerminal& terminal) {
    ScopedEnv device(rapi::kRapiDeviceVariable, terminal.name());
    return CeRapiInitEx(init) < 0 ? -1 : static_cast<int>(init->heRapiInit);
  }

  ce::testing::TempDir dir;
  rapi::testing::LinkRig rig{RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path()};
  ScopedEnv socket{rapi::kRapiLinkSocketVariable, rig.socketPath()};
  ScopedEnv ends{rapi::kRapiIdleKeepVariable, "0"};
  ScopedEnv deadline{rapi::kRapiCallTimeoutVariable, "300"};
  int devices = 0;
};

bool Signalled(int event, std::chrono::milliseconds wait) {
  pollfd p{event, POLLIN, 0};
  uint64_t count = 0;
  return poll(&p, 1, static_cast<int>(wait.count())) == 1 && read(event, &count, sizeof count) == sizeof count;
}

TEST_F(CallDeadlineTest, ATrickledAnswerEndsTheCallAtItsDeadline) {
  struct Case {
    const char* what;
    int trickledAnswer;                // from 1
    std::function<bool()> callFailed;  // runs the call; true when it failed
  } cases[] = {
      {"a metric", 1, [] { return CeGetSystemMetrics(4) == 0; }},
      {"a file made",
       1,
       [] {
         return CeCreateFile(u"\\a.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0) ==
                rapi::kInvalidHandle;
       }},
      {"a write behind, told at the close",
       2,
       [] {
         uint32_t file = CeCreateFile(u"\\a.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
         uint32_t written = 0;
         bool wrote = CeWriteFile(file, "block", 5, &written, nullptr) != 0;  // goes behind: its answer trickles
         return wrote && CeCloseHandle(file) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto terminal = Plug({c.trickledAnswer, kGap});
    RapiInit init{sizeof(RapiInit), 0, 0};
    int event = StartAttempt(&init, *terminal);
    ASSERT_TRUE(event >= 0 && Signalled(event, 5000ms) && init.hrRapiInit == 0);
    auto call = std::async(std::launch::async, c.callFailed);
    bool ended = call.wait_for(kWatchdog) == std::future_status::ready;
    if (!ended) terminal->Join();  // lets the call end, so the test can
    ASSERT_TRUE(ended) << "the call outlived its deadline";
    EXPECT_TRUE(call.get());
    EXPECT_EQ(CeGetLastError(), rapi::kErrorTimeout);
    EXPECT_EQ(CeGetSystemMetrics(4), 0) << "a link cut inside an answer is not used again";
    EXPECT_EQ(CeGetLastError(), rapi::kErrorNotConnected);
    CeRapiUninit();
  }
}

// The probe's case: the device is slow to open the session. Whether the caller gives up first
// or waits, the attempt ends in time.
TEST_F(CallDeadlineTest, ASlowSessionEndsTheAttempt) {
  {
    SCOPED_TRACE("the caller waits");
    auto terminal = Plug({}, 60s);
    RapiInit init{sizeof(RapiInit), 0, 0};
    int event = StartAttempt(&init, *terminal);
    ASSERT_GE(event, 0);
    bool signalled = Signalled(event, kWatchdog);
    ASSERT_TRUE(signalled) << "the attempt outlived its deadline";
    EXPECT_LT(init.hrRapiInit, 0);
    CeRapiUninit();
  }
  {
    SCOPED_TRACE("the caller gives up first");
    auto terminal = Plug({}, 60s);
    ScopedEnv longer(rapi::kRapiCallTimeoutVariable, "60000");
    RapiInit init{sizeof(RapiInit), 0, 0};
    int event = StartAttempt(&init, *terminal);
    ASSERT_GE(event, 0);
    EXPECT_FALSE(Signalled(event, 250ms)) << "the session is still on its way";
    auto uninit = std::async(std::launch::async, [] { return CeRapiUninit(); });
    bool ended = uninit.wait_for(kWatchdog) == std::future_status::ready;
    ASSERT_TRUE(ended) << "CeRapiUninit waited for the device";
    EXPECT_EQ(uninit.get(), 0);
  }
}

}  // namespace
