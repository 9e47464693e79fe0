/*
 * Runs small shell scripts through ce::StartProcessDetached and watches them from outside by the
 * marker files they touch, because a program that is not a child cannot be waited for. The scripts
 * live in a temporary directory and are written by one helper, while another polls for the
 * markers. The tests cover a program that outlives the call, a descriptor that must not reach it,
 * and paths that cannot be executed. Calls to waitpid show that the test process is left without
 * children.
 */
#include "ce/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ce/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool WaitForFile(const fs::path& file) {
  // At most 500 naps of 10 ms, so about five seconds before the wait gives up.
  for (int i = 0; i < 500 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(file);
}

fs::path WriteScript(const ce::testing::TempDir& dir, const std::string& name,
                     const std::string& body, mode_t mode) {
  fs::path script = dir.Write(name, "#!/bin/sh\n" + body);
  // chmod is not subject to the umask, so the script gets exactly the mode asked for; 0644 yields
  // one that cannot be executed.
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

  // With a child still running, WNOHANG would give 0, and with a zombie its pid; only -1 with
  // ECHILD means there is no child at all.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the program must not be our child";
  EXPECT_EQ(errno, ECHILD);

  // The script loops until this file exists, so the check above that it has not finished does not
  // depend on timing.
  dir.Write("release", "");
  EXPECT_TRUE(WaitForFile(finished));
}

TEST(StartProcessDetachedTest, TheProgramCannotReadTheCallersDescriptors) {
  ce::testing::TempDir dir;
  fs::path secret = dir.Write("secret", "host-only bytes");
  // Inheritable on purpose, at a number the script can name.
  int held = open(secret.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  constexpr int kNumber = 9;
  // dup2 leaves close-on-exec off on the new number, so descriptor 9 would survive a plain fork
  // and exec.
  ASSERT_EQ(dup2(held, kNumber), kNumber);
  close(held);
  fs::path seen = dir / "seen";
  fs::path done = dir / "done";
  fs::path program = WriteScript(
      dir, "prog",
      "cat <&9 > '" + seen.string() + "' 2>/dev/null\n"
      "touch '" + done.string() + "'\n",
      0755);

  std::string error;
  bool started = ce::StartProcessDetached(program.string(), &error);
  // Closed before the assertion, so a failed start does not leave number 9 open for later tests.
  close(kNumber);
  ASSERT_TRUE(started) << error;
  // The script touches this marker after cat has ended, so the output is complete by now. If the
  // shell could not open descriptor 9, the output file may not exist, which also reads as empty
  // text.
  ASSERT_TRUE(WaitForFile(done));
  std::ifstream in(seen);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "") << "the started program read a descriptor of its starter";
}

TEST(StartProcessDetachedTest, FailsForWhatCannotRun) {
  ce::testing::TempDir dir;
  fs::path notExecutable = WriteScript(dir, "plain", "exit 0\n", 0644);
  fs::path folder = dir / "folder";
  fs::create_directories(folder);

  // A missing file, a file without the execute bit and a directory must each be reported to the
  // caller, with the path in the message.
  for (const fs::path& path : {dir / "missing", notExecutable, folder}) {
    std::string error;
    EXPECT_FALSE(ce::StartProcessDetached(path.string(), &error)) << path;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
