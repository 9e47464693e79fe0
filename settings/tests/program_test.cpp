// The Ostrivel program as a process: one instance per terminal, and the scanner closed on
// the way out.

#include <gtest/gtest.h>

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

pid_t Spawn(std::vector<std::string> args) {
  args.insert(args.begin(), OSTRIVEL_PROGRAM);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, OSTRIVEL_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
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

TEST_F(ProgramTest, AnswersHelpAndRefusesUnknownArguments) {
  EXPECT_EQ(ExitCode(Spawn({"--help"})), 0);
  EXPECT_EQ(ExitCode(Spawn({"--frobnicate"})), 2);
  EXPECT_EQ(ReadFile(dir_ / "trace.log"), "") << "neither reached the scanner";
}

}  // namespace
