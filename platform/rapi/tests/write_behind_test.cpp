// librapi's writes behind their answers, against a terminal that refuses, shortens, answers
// late or hangs up by script.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ce/temp_dir.h"
#include "rapi/link_rig.h"
#include "rapi/rapi.h"
#include "rapi/scripted_terminal.h"

namespace {

using ce::testing::ScopedEnv;
using rapi::testing::ScriptedTerminal;
using Fault = ScriptedTerminal::Fault;
using namespace std::chrono_literals;

constexpr uint32_t kBlock = 16384;

// A link manager of the test's own; every session ends at CeRapiUninit.
struct Manager {
  ce::testing::TempDir dir;
  rapi::testing::LinkRig rig{RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path()};
  ScopedEnv socket{rapi::kRapiLinkSocketVariable, rig.socketPath()};
  ScopedEnv ends{rapi::kRapiIdleKeepVariable, "0"};
};

// Connects to `terminal` with `window` bytes of writes behind ("" for the default).
bool Connect(Manager& manager, const ScriptedTerminal& terminal, const std::string& window) {
  if (!terminal.plugged() || !manager.rig.WaitListed(terminal.name(), "connected")) return false;
  ScopedEnv device(rapi::kRapiDeviceVariable, terminal.name());
  std::unique_ptr<ScopedEnv> behind;
  if (!window.empty()) behind = std::make_unique<ScopedEnv>(rapi::kRapiWriteBehindVariable, window);
  RapiInit init{sizeof(RapiInit), 0, 0};
  if (CeRapiInitEx(&init) < 0) return false;
  pollfd p{static_cast<int>(init.heRapiInit), POLLIN, 0};
  uint64_t count = 0;
  return poll(&p, 1, 5000) == 1 && read(p.fd, &count, sizeof count) == sizeof count && init.hrRapiInit == 0;
}

uint32_t Create(const char16_t* path) {
  return CeCreateFile(path, rapi::kGenericRead | rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways,
                      rapi::kFileAttributeNormal, 0);
}

// Block i of a file: its own bytes, so a block out of place shows.
std::string Block(int i) {
  std::string block(kBlock, '\0');
  // Neighbouring blocks start 31 apart: block 1 with 31, block 2 with 62. Since 31 is odd, no two
  // blocks numbered below 256 are the same.
  for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>(i * 31 + k * 7);
  return block;
}

// A nonzero result means that the block was taken, not that the terminal has stored it; a refusal
// may come with a later call.
int32_t Write(uint32_t file, const std::string& bytes) {
  uint32_t written = 0;
  return CeWriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written, nullptr);
}

class WriteBehindTest : public ::testing::Test {
 protected:
  void TearDown() override { CeRapiUninit(); }
  ScriptedTerminal::Script Script(int faultyWrite, Fault fault, std::chrono::milliseconds delay) {
    return {faultyWrite, fault, delay, {}};
  }
  // Each device of a test by a name of its own: the one before may still be leaving.
  std::string Name() { return "scripted-" + std::to_string(++devices); }
  Manager manager;
  int devices = 0;
};

TEST_F(WriteBehindTest, RefusedBlockFailsALaterWriteOrTheCloseAndTheLinkStaysInStep) {
  struct Case {
    const char* what;
    std::string window;
    int faultyWrite;  // of 10 blocks
    Fault fault;
    int firstFailingCall;  // 0: no write fails, only the close
    uint32_t error;
  } cases[] = {
      {"one block at a time: the refused write itself fails", "0", 3, Fault::Refuse, 3, ScriptedTerminal::kDiskFull},
      {"two blocks behind: two writes later", "32768", 3, Fault::Refuse, 5, ScriptedTerminal::kDiskFull},
      {"last block refused: only the close tells", "32768", 10, Fault::Refuse, 0, ScriptedTerminal::kDiskFull},
      {"default window, short write: the close tells", "", 4, Fault::Short, 0, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTerminal terminal(Script(c.faultyWrite, c.fault, 0ms), {}, manager.rig.wm5Endpoint(), Name());
    ASSERT_TRUE(Connect(manager, terminal, c.window));
    uint32_t file = Create(u"\\a.bin");
    ASSERT_NE(file, rapi::kInvalidHandle);
    int failedAt = 0;
    for (int i = 1; i <= 10; ++i) {
      int32_t ok = Write(file, Block(i));
      if (!ok && failedAt == 0) failedAt = i;
      EXPECT_EQ(ok == 0, failedAt != 0) << "write " << i << ": a refusal stays with the file";
      if (!ok) {
        EXPECT_EQ(CeGetLastError(), c.error) << "write " << i;
      }
    }
    EXPECT_EQ(failedAt, c.firstFailingCall);
    EXPECT_EQ(CeCloseHandle(file), 0);
    EXPECT_EQ(CeGetLastError(), c.error);

    // The next file on the same link: every answer belongs to its own request.
    uint32_t next = Create(u"\\b.bin");
    std::string whole;
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NE(Write(next, Block(i)), 0);
      whole += Block(i);
    }
    EXPECT_NE(CeCloseHandle(next), 0);
    CeRapiUninit();

    const ScriptedTerminal::Seen& seen = terminal.Join();
    EXPECT_EQ(seen.closed, (std::vector<uint32_t>{file, next})) << "the failed file is closed all the same";
    EXPECT_EQ(seen.files.at(next), whole);
    long sent = std::count(seen.ops.begin(), seen.ops.end(), rapi::wire::Call::WriteFile) - 3;
    EXPECT_EQ(sent, c.firstFailingCall == 0 ? 10 : c.firstFailingCall) << "nothing is sent after a failure is known";
  }
}

TEST_F(WriteBehindTest, WritesGoAheadOfTheirAnswersUpToTheWindow) {
  struct Case {
    std::string window;
    bool ahead;
  } cases[] = {{"", true}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + c.window);
    // A late terminal: with writes behind, the next blocks arrive while it answers one.
    ScriptedTerminal terminal(Script(0, Fault::None, 20ms), {}, manager.rig.wm5Endpoint(), Name());
    ASSERT_TRUE(Connect(manager, terminal, c.window));
    uint32_t file = Create(u"\\a.bin");
    std::string whole;
    for (int i = 1; i <= 6; ++i) {
      EXPECT_NE(Write(file, Block(i)), 0);
      whole += Block(i);
    }
    std::string tail(5 * 65536 + 3, 't');  // larger than one request: goes in pieces
    EXPECT_NE(Write(file, tail), 0);
    EXPECT_NE(CeCloseHandle(file), 0);
    CeRapiUninit();
    const ScriptedTerminal::Seen& seen = terminal.Join();
    EXPECT_EQ(seen.files.at(file), whole + tail);
    if (c.ahead) {
      EXPECT_GT(seen.mostAhead, 3u);
    } else {
      EXPECT_EQ(seen.mostAhead, 1u);
    }
  }
}

TEST_F(WriteBehindTest, TerminalHangingUpInTheWindowFailsTheFileAndTheLink) {
  ScriptedTerminal terminal(Script(3, Fault::HangUp, 0ms), {}, manager.rig.wm5Endpoint(), Name());
  ASSERT_TRUE(Connect(manager, terminal, ""));
  uint32_t file = Create(u"\\a.bin");
  bool failed = false;
  for (int i = 1; i <= 10; ++i) {
    int32_t ok = Write(file, Block(i));
    EXPECT_FALSE(failed && ok) << "write " << i << " after a failure";
    failed = failed || !ok;
  }
  EXPECT_EQ(CeCloseHandle(file), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorNotConnected);
  EXPECT_EQ(CeGetSystemMetrics(4), 0);
  EXPECT_EQ(terminal.Join().files.at(file).size(), 2 * kBlock);
}

// The errors of the last answer: the device's last error, and RAPI1's HRESULT when the device
// failed the call outright; the link stays in step after such an answer.
TEST_F(WriteBehindTest, LastAnswerSetsTheLastErrorAndTheHresult) {
  ScriptedTerminal::Script script;
  script.createFileHresult = 0x80070005u;  // HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)
  ScriptedTerminal terminal(script, {}, manager.rig.wm5Endpoint(), Name(), rapi::wire::Dialect::Rapi1);
  ASSERT_TRUE(Connect(manager, terminal, ""));
  EXPECT_EQ(CeRapiGetError(), rapi::kSOk);
  EXPECT_EQ(Create(u"\\a.bin"), rapi::kInvalidHandle);
  EXPECT_EQ(static_cast<uint32_t>(CeRapiGetError()), 0x80070005u);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
  EXPECT_EQ(CeGetSystemMetrics(4), 26) << "the next call is answered in step";
  EXPECT_EQ(CeRapiGetError(), rapi::kSOk);
  EXPECT_EQ(CeGetLastError(), 0u);
  CeRapiUninit();
  EXPECT_EQ(CeGetSystemMetrics(4), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorNotConnected);
  EXPECT_EQ(static_cast<uint32_t>(CeRapiGetError()), 0x80070000u | rapi::kErrorNotConnected);
}

}  // namespace
