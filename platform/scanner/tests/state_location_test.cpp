// Where the simulated scanner keeps its state, and one program at a time across processes.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ce/temp_dir.h"
#include "record_helpers.h"
#include "scnapi32.h"

namespace {

using scan::testing::EmptyList;
using scan::testing::Ids;
using scan::testing::ListOf;
using scan::testing::ReadFile;

// The variable unset for one scope (ScopedEnv restores it).
struct UnsetEnv {
  explicit UnsetEnv(const char* name) : saved(name, "") { unsetenv(name); }
  ce::testing::ScopedEnv saved;
};

// Opens, enables exactly `ids`, closes; the scanner's results, "0 0 0" when all went well.
std::string EnableOnly(const std::string& ids) {
  SCAN_HANDLE handle = 0;
  int32_t open = SCAN_Open("SCN1:", &handle);
  scan::ListRecord list = ListOf(ids);
  int32_t set = SCAN_SetEnabledDecoders(handle, list.data());
  int32_t close = SCAN_Close(handle);
  return std::to_string(open) + " " + std::to_string(set) + " " + std::to_string(close);
}

// The enabled identifiers at the next open, sorted.
std::string EnabledAfterOpen() {
  SCAN_HANDLE handle = 0;
  EXPECT_EQ(SCAN_Open("SCN1:", &handle), 0);
  scan::ListRecord list = EmptyList();
  EXPECT_EQ(SCAN_GetEnabledDecoders(handle, list.data()), 0);
  EXPECT_EQ(SCAN_Close(handle), 0);
  std::vector<uint8_t> ids = Ids(list);
  std::sort(ids.begin(), ids.end());
  return std::string(ids.begin(), ids.end());
}

TEST(StateLocationTest, UnsetTheStateLivesInTheUsersStateFolder) {
  ce::testing::TempDir dir;
  ce::testing::ScopedEnv home("HOME", (dir / "home").string());
  ce::testing::ScopedEnv trace("SCNAPI32_TRACE", "");
  const std::string inXdg = "xdg/orvel/scanner.state";
  const std::string inHome = "home/.local/state/orvel/scanner.state";
  struct Case {
    const char* state;  // SCNAPI32_STATE; null: unset
    const char* xdg;    // XDG_STATE_HOME, relative to the test's folder unless absolute; null: unset
    std::string file;   // where the state must land; empty: nowhere (memory only)
  };
  const Case cases[] = {
      {nullptr, "xdg", inXdg},
      {nullptr, nullptr, inHome},
      {nullptr, "relative/ignored", inHome},
      {"own.state", "xdg", "own.state"},
      {"", "xdg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state ? c.state : "(unset)") + " / " + (c.xdg ? c.xdg : "(unset)"));
    std::filesystem::remove_all(dir / "xdg");
    std::filesystem::remove_all(dir / "home");
    std::filesystem::remove(dir / "own.state");
    UnsetEnv noState("SCNAPI32_STATE");
    UnsetEnv noXdg("XDG_STATE_HOME");
    if (c.state) setenv("SCNAPI32_STATE", c.state[0] ? (dir / c.state).c_str() : "", 1);
    if (c.xdg) setenv("XDG_STATE_HOME", c.xdg[0] == 'r' ? c.xdg : (dir / c.xdg).c_str(), 1);

    ASSERT_EQ(EnableOnly("7"), "0 0 0");
    EXPECT_EQ(EnabledAfterOpen(), "7") << "kept for the next start";
    for (const std::string& place : {inXdg, inHome, std::string("own.state")}) {
      bool there = std::filesystem::exists(dir / place);
      EXPECT_EQ(there, place == c.file) << place;
      if (there) {
        EXPECT_NE(ReadFile(dir / place).find("decoder=0x37 name=CODE39 enabled=1"),
                  std::string::npos);
      }
    }
    if (!c.file.empty() && c.state == nullptr) {
      auto folder = std::filesystem::status((dir / c.file).parent_path()).permissions();
      EXPECT_EQ(folder & std::filesystem::perms::all, std::filesystem::perms::owner_all);
    }
  }
}

// A second program, forked: opens the scanner and reports the result on `report`; when open,
// waits for a byte on `go`, enables exactly `ids`, closes, and exits 0 when all went well.
pid_t StartOtherProgram(const std::string& ids, int* report, int* go) {
  int reportPipe[2], goPipe[2];
  if (pipe(reportPipe) != 0 || pipe(goPipe) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(reportPipe[0]);
    close(goPipe[1]);
    SCAN_HANDLE handle = 0;
    int32_t r = SCAN_Open("SCN1:", &handle);
    uint8_t result = static_cast<uint8_t>(r);
    if (write(reportPipe[1], &result, 1) != 1 || r != 0) _exit(1);
    uint8_t byte = 0;
    if (read(goPipe[0], &byte, 1) != 1) _exit(2);
    scan::ListRecord list = ListOf(ids);
    bool ok = SCAN_SetEnabledDecoders(handle, list.data()) == 0 && SCAN_Close(handle) == 0;
    _exit(ok ? 0 : 3);
  }
  close(reportPipe[1]);
  close(goPipe[0]);
  *report = reportPipe[0];
  *go = goPipe[1];
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StateLockTest, OneProgramAtATimeAndNoChangeLost) {
  ce::testing::TempDir dir;
  ce::testing::ScopedEnv state("SCNAPI32_STATE", (dir / "scanner.state").string());
  ce::testing::ScopedEnv trace("SCNAPI32_TRACE", "");
  ce::testing::ScopedEnv fail("SCNAPI32_FAIL", "");

  int report = -1, go = -1;
  pid_t other = StartOtherProgram("5", &report, &go);
  ASSERT_GT(other, 0);
  uint8_t result = 0xFF;
  ASSERT_EQ(read(report, &result, 1), 1);
  ASSERT_EQ(result, 0) << "the other program opened first";
  SCAN_HANDLE handle = 0;
  EXPECT_EQ(SCAN_Open("SCN1:", &handle), SCAN_ERROR_BUSY);
  EXPECT_EQ(handle, 0u);
  uint8_t byte = 1;
  ASSERT_EQ(write(go, &byte, 1), 1);
  EXPECT_EQ(ExitCode(other), 0);
  close(report);
  close(go);

  EXPECT_EQ(EnabledAfterOpen(), "5") << "the other program's change";
  ASSERT_EQ(EnableOnly("57"), "0 0 0");

  // While this program holds the scanner, the other one is refused in turn.
  ASSERT_EQ(SCAN_Open("SCN1:", &handle), 0);
  other = StartOtherProgram("", &report, &go);
  ASSERT_EQ(read(report, &result, 1), 1);
  EXPECT_EQ(result, SCAN_ERROR_BUSY);
  EXPECT_EQ(ExitCode(other), 1);
  close(report);
  close(go);
  ASSERT_EQ(SCAN_Close(handle), 0);
  EXPECT_EQ(EnabledAfterOpen(), "57") << "both changes survive";

  // A holder that dies without closing leaves the scanner free.
  other = StartOtherProgram("", &report, &go);
  ASSERT_EQ(read(report, &result, 1), 1);
  ASSERT_EQ(result, 0);
  kill(other, SIGKILL);
  EXPECT_EQ(ExitCode(other), 128 + SIGKILL);
  close(report);
  close(go);
  EXPECT_EQ(EnabledAfterOpen(), "57");
}

}  // namespace
