// The Ostrivel program as a process: one instance per terminal, and the scanner closed on
// the way out.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ce/child_process.h"
#include "ce/temp_dir.h"
#include "ce/window_title.h"

namespace {

// Starts Ostrivel with `args`.
std::unique_ptr<ce::testing::Child> Start(std::vector<std::string> args) {
  args.insert(args.begin(), OSTRIVEL_PROGRAM);
  return std::make_unique<ce::testing::Child>(std::move(args));
}

int ExitCode(std::vector<std::string> args) { return Start(std::move(args))->Wait(); }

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
  auto first = Start({});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(ce::FindTopLevelWindow("Ostrivel") &&
           ReadFile(dir_ / "trace.log").find("SCAN_Enable") != std::string::npos)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first instance never came up";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    ce::testing::ScopedEnv trace("SCNAPI32_TRACE", (dir_ / "second.log").string());
    EXPECT_EQ(ExitCode({}), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.log")) << "the second start used the scanner";

  ASSERT_TRUE(first->Signal(SIGTERM));
  EXPECT_EQ(first->Wait(), 0);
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
    const char* boxCaption;   // the box the stop should find up; null: the dialog
    const char* traceEnd;     // the last calls, closing the scanner; empty: it was never open
    const char* errors;       // a box of the way out, written to standard error instead
  };
  const Case cases[] = {
      // "Cannot Enable Scanner" is up.
      {"SCAN_Enable=5", SIGTERM, "SCAN_Enable -> 5\n", "Error",
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 0\nSCAN_Close -> 0\n", ""},
      // "Cannot open Scanner" is up, "Cannot Enable Scanner" would follow.
      {"SCAN_Open=2", SIGINT, "SCAN_Open SCN1: -> 2\n", "Error", "", ""},
      // The dialog is up; closing then fails, and its box must not hold the way out.
      {"SCAN_Disable=7", SIGTERM, "SCAN_GetDecoderParams", nullptr,
       "SCAN_SetSoftTrigger 0 -> 0\nSCAN_Disable -> 7\nSCAN_Close -> 0\n",
       "Error: Cannot disable scanner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    std::filesystem::remove(dir_ / "trace.log");
    ce::testing::ScopedEnv fail("SCNAPI32_FAIL", c.plan);
    auto program = Start({});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(dir_ / "trace.log").find(c.shownOnceIn) == std::string::npos ||
           (c.boxCaption != nullptr && !ce::FindTopLevelWindow(c.boxCaption))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never got there";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(program->Signal(c.signal));
    EXPECT_EQ(program->Wait(30000), 0) << "the stop was held back";
    std::string trace = ReadFile(dir_ / "trace.log");
    EXPECT_TRUE(trace.ends_with(c.traceEnd)) << trace;
    if (*c.traceEnd == '\0') {
      EXPECT_EQ(trace.find("SCAN_Close"), std::string::npos) << trace;
    }
    EXPECT_NE(program->err.find(c.errors), std::string::npos) << program->err;
  }
}

TEST_F(ProgramTest, AnswersHelpAndRefusesUnknownArguments) {
  EXPECT_EQ(ExitCode({"--help"}), 0);
  EXPECT_EQ(ExitCode({"--frobnicate"}), 64);
  EXPECT_EQ(ReadFile(dir_ / "trace.log"), "") << "neither reached the scanner";
}

}  // namespace
