// qdx-host's whole-file copies draw the suite's one progress line when standard error is a
// terminal: label, bar, percent and bytes, ended once.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/pty_pair.h"
#include "ce/spawn_on_terminal.h"
#include "ce/temp_dir.h"
#include "ce/child_process.h"


namespace {

// Runs ARGV with standard error on a terminal 100 columns wide; its exit code and all it drew.
std::pair<int, std::string> RunOnTerminal(std::vector<std::string> argv) {
  ce::testing::PtyPair pty;
  const pid_t pid = ce::testing::SpawnOnTerminal(pty, argv, 100);
  EXPECT_GT(pid, 0) << argv[0];
  if (pid <= 0) return {-1, ""};
  std::string drawn;
  char buffer[4096];
  // The line is read as it comes, so that the child never waits on a full terminal.
  for (pollfd p{pty.master(), POLLIN, 0}; poll(&p, 1, 30000) > 0;) {
    ssize_t n = read(pty.master(), buffer, sizeof buffer);
    if (n <= 0) break;  // every end of the device is closed: the child is gone
    drawn.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, drawn};
}

TEST(HostProgress, PutAndGetDrawTheSuitesProgressLine) {
  ce::testing::TempDir pc, terminal;
  terminal.Write("f.bin", std::string(300000, 'x'));
  ce::testing::Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0",
                            "--wait", "30"});
  const std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  auto host = [&](std::vector<std::string> args) {
    args.insert(args.begin(), QDX_HOST);
    args.insert(args.end(), {"--peer", "127.0.0.1:" + port, "--root", terminal.path().string(),
                             "--library", QDX_CE_LIBRARY});
    return RunOnTerminal(args);
  };
  for (const std::vector<std::string>& copy : {std::vector<std::string>{"put", "\\f.bin", "\\g.bin"},
                                               std::vector<std::string>{"get", "\\g.bin", "\\h.bin"}}) {
    auto [exit, drawn] = host(copy);
    SCOPED_TRACE(drawn);
    EXPECT_EQ(exit, 0);
    ASSERT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1) << "one line, ended once";
    const std::string last = drawn.substr(drawn.rfind('\r', drawn.size() - 3) + 1);
    EXPECT_TRUE(last.starts_with(copy[0] + " " + (copy[0] == "put" ? copy[2] : copy[1]) + " [#"));
    EXPECT_NE(last.find("] 100% 293.0 KiB"), std::string::npos);
    EXPECT_NE(last.find(" in 0:"), std::string::npos);
  }
  // Of a file the peer does not have, no size is known: no bar, only the failure.
  auto [exit, drawn] = host({"get", "\\none.bin", "\\x.bin"});
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(drawn.find('['), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("ReadFileFromTerminal failed"), std::string::npos) << drawn;
}

}  // namespace
