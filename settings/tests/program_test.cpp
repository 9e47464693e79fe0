// The Ostrivel program as a process: one instance per terminal, and the scanner closed on
// the way out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ce/temp_dir.h"
#include "ce/window_title.h"

extern char** environ;

namespace {

// Starts Ostrivel; its standard error goes to `errors` when one is named.
pid_t Spawn(std::vector<std::string> args, const std::filesystem::path& errors = {}) {
  args.insert(args.begin(), OSTRIVEL_PROGRAM);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, OSTRIVEL_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The exit code, or -1 when the process has not ended within 30 seconds (it is then killed).
int ExitCodeWithin30s(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv root_{"CE_ROOT", dir_.path().string()};
  ce::testing::ScopedEnv state_{"SCNAPI32_STATE", (dir_ / "scanner.state").string()};
  ce::testing::ScopedEnv trace_{"SCNAPI32_TRACE", (dir_ / "trace.log").string()};
  ce::testing::ScopedEnv fail_{"SCNAPI32_FAIL", ""};
  ce::testing::ScopedEnv platform_{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(ProgramTest, ASecondStartEndsWithOneAndTheFirstClosesTheScannerOnItsWayOut) {
  pid_t first = Spawn({});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(ce::FindTopLevelWindow("Ostrivel") &&
           ReadFile(dir_ / "trace.log").find("SCAN_Enable") != std::string::npos)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first instance never came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    ce::testing::ScopedEnv trace("SCNAPI32_TRACE", (dir_ / "second.log").string());
    EXPECT_EQ(ExitCode(Spawn({})), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.log")) << "the second start used the scanner";

  ASSERT_EQ(kill(first, SIGTERM), 0);
  EXPECT_EQ(ExitCode(first), 0);
  std::string trace = ReadFile(dir_ / "trace.log");
  EXPECT_TRUE(trace.ends_with("SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 0\nSCAN_Close -> 0\n"))
      << trace;
  EXPECT_FALSE(ce::FindTopLevelWindow("Ostrivel"));
}

TEST_F(ProgramTest, AStopEndsTheProgramAndClosesTheScannerWhileABoxShows) {
  struct Case {
    const char* plan;
    int signal;
    const char* shownOnceIn;  // in the trace when the program is where the stop should find it
    const char* traceEnd;     // the last calls, closing the scanner; empty: it was never open
    const char* errors;       // a box of the way out, written to standard error instead
  };
  const Case cases[] = {
      // "Cannot Enable Scanner" is up.
      {"SCAN_Enable=5", SIGTERM, "SCAN_Enable -> 5\n",
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 0\nSCAN_Close -> 0\n", ""},
      // "Cannot open Scanner" is up, "Cannot Enable Scanner" would follow.
      {"SCAN_Open=2", SIGINT, "SCAN_Open SCN1: -> 2\n", "", ""},
      // The dialog is up; closing then fails, and its box must not hold the way out.
      {"SCAN_Disable=7", SIGTERM, "SCAN_GetDecoderParams",
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 7\nSCAN_Close -> 0\n",
       "Error: Cannot disable scanner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    std::filesystem::remove(dir_ / "trace.log");
    ce::testing::ScopedEnv fail("SCNAPI32_FAIL", c.plan);
    pid_t pid = Spawn({}, dir_ / "errors.log");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(dir_ / "trace.log").find(c.shownOnceIn) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never got there";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the box is up by now
    ASSERT_EQ(kill(pid, c.signal), 0);
    EXPECT_EQ(ExitCodeWithin30s(pid), 0) << "the stop was held back";
    std::string trace = ReadFile(dir_ / "trace.log");
    EXPECT_TRUE(trace.ends_with(c.traceEnd)) << trace;
    if (*c.traceEnd == '\0') {
      EXPECT_EQ(trace.find("SCAN_Close"), std::string::npos) << trace;
    }
    EXPECT_NE(ReadFile(dir_ / "errors.log").find(c.errors), std::string::npos)
        << ReadFile(dir_ / "errors.log");
  }
}

TEST_F(ProgramTest, AnswersHelpAndRefusesUnknownArguments) {
  EXPECT_EQ(ExitCode(Spawn({"--help"})), 0);
  EXPECT_EQ(ExitCode(Spawn({"--frobnicate"})), 64);
  EXPECT_EQ(ReadFile(dir_ / "trace.log"), "") << "neither reached the scanner";
}

}  // namespace
