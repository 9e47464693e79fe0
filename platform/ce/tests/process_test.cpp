#include "ce/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ce/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool WaitForFile(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(file);
}

fs::path WriteScript(const ce::testing::TempDir& dir, const std::string& name,
                     const std::string& body, mode_t mode) {
  fs::path script = dir.Write(name, "#!/bin/sh\n" + body);
  chmod(script.c_str(), mode);
  return script;
}

TEST(StartProcessDetachedTest, ReturnsWhileTheProgramRunsAndLeavesNoChild) {
  ce::testing::TempDir dir;
  fs::path started = dir / "started";
  fs::path release = dir / "release";
  fs::path finished = dir / "finished";
  fs::path program = WriteScript(
      dir, "prog",
      "touch '" + started.string() + "'\n"
      "while [ ! -e '" + release.string() + "' ]; do sleep 0.02; done\n"
      "touch '" + finished.string() + "'\n",
      0755);

  std::string error;
  ASSERT_TRUE(ce::StartProcessDetached(program.string(), &error)) << error;
  ASSERT_TRUE(WaitForFile(started));
  EXPECT_FALSE(fs::exists(finished)) << "the caller must not have waited for the program";

  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the program must not be our child";
  EXPECT_EQ(errno, ECHILD);

  dir.Write("release", "");
  EXPECT_TRUE(WaitForFile(finished));
}

TEST(StartProcessDetachedTest, FailsForWhatCannotRun) {
  ce::testing::TempDir dir;
  fs::path notExecutable = WriteScript(dir, "plain", "exit 0\n", 0644);
  fs::path folder = dir / "folder";
  fs::create_directories(folder);

  for (const fs::path& path : {dir / "missing", notExecutable, folder}) {
    std::string error;
    EXPECT_FALSE(ce::StartProcessDetached(path.string(), &error)) << path;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
