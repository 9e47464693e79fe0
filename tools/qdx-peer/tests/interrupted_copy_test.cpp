// A long copy stopped at 10 %, 50 % and 90 % (Ctrl+C or SIGTERM on the tool, or the link cut)
// leaves no part of the file under its name, and no part at all, on either side; the next
// copy succeeds. Both tools, both directions, through a rate-limited relay so that the copy
// is still under way when its progress line shows the point.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/child_process.h"
#include "ce/copy_names.h"
#include "ce/pty_pair.h"
#include "ce/spawn_on_terminal.h"
#include "ce/tcp_listener.h"
#include "ce/temp_dir.h"
#include "ce/link_relay.h"
#include "ce/unique_fd.h"


namespace {

namespace fs = std::filesystem;
using ce::testing::Child;

constexpr size_t kSize = 3000000;          // 60 blocks
constexpr double kBytesPerSecond = 6e6;    // half a second a copy

std::string Content() {
  std::string data(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 37 + (i >> 11));
  return data;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in DIR and beneath it.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

bool AnyPartial(const fs::path& dir) {
  for (const auto& name : Names(dir)) {
    if (ce::IsPartialCopyName(name)) return true;
  }
  return false;
}

// A tool with standard error on a pseudo-terminal, so that it draws its progress line.
class OnTerminal {
 public:
  explicit OnTerminal(std::vector<std::string> argv) : pid_(ce::testing::SpawnOnTerminal(pty_, argv, 120)) {
    EXPECT_GT(pid_, 0) << argv[0];
  }
  ~OnTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Reads what it draws until PATTERN matches the newest part; its first group, "" if never.
  std::string ReadUntil(const std::regex& pattern) {
    for (;;) {
      std::smatch m;
      if (std::regex_search(drawn_, m, pattern)) {
        std::string group = m[1];
        drawn_ = m.suffix();
        return group;
      }
      if (!ReadSome()) return "";
    }
  }
  // Until the progress line shows PERCENT or more.
  bool ReadUntilPercent(int percent) {
    static const std::regex kPercent("(\\d+)%");
    for (;;) {
      std::string shown = ReadUntil(kPercent);
      if (shown.empty()) return false;
      if (std::stoi(shown) >= percent) return true;
    }
  }
  // Reads to the end and reaps it: the raw wait status.
  int Finish() {
    while (ReadSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  pid_t pid() const { return pid_; }
  const std::string& everything() const { return everything_; }

 private:
  bool ReadSome() {
    pollfd p{pty_.master(), POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(pty_.master(), buffer, sizeof buffer);
    if (n <= 0) return false;  // every end of the device is closed: the child is gone
    drawn_.append(buffer, static_cast<size_t>(n));
    everything_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  ce::testing::PtyPair pty_;
  pid_t pid_ = -1;
  std::string drawn_, everything_;
};

enum class Stop { kSigint, kSigterm, kLinkCut };

struct Case {
  const char* name;
  bool driveTool;  // qdx-peer drive against qdx-host serve; else qdx-host against qdx-peer serve
  bool put;
  Stop stop;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InterruptedCopy : public ::testing::TestWithParam<std::tuple<Case, int>> {
 protected:
  void SetUp() override {
    fs::create_directory(terminal_ / "FlashDisk");
    if (Get().put) {
      (Get().driveTool ? pc_ : terminal_).Write("big.bin", content_);
    } else {
      (Get().driveTool ? terminal_ : pc_).Write(Get().driveTool ? "FlashDisk/big.bin" : "big.bin", content_);
    }
  }
  const Case& Get() const { return std::get<0>(GetParam()); }

  // Where the copy lands, and the folder it lands in.
  fs::path Target() const {
    const Case& c = Get();
    if (c.driveTool) return c.put ? terminal_ / "FlashDisk" / "big.bin" : pc_ / "copy.bin";
    return c.put ? pc_ / "big.bin" : terminal_ / "copy.bin";
  }

  // Runs the copy, stopped at PERCENT (or, with -1, to its end); checks what the tool said.
  void RunCopy(int percent) {
    const Case& c = Get();
    const Stop stop = c.stop;
    if (c.driveTool) {
      std::vector<std::string> args = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "30"};
      if (c.put) {
        args.insert(args.end(), {"put", (pc_ / "big.bin").string(), "\\FlashDisk\\big.bin"});
      } else {
        args.insert(args.end(), {"get", "\\FlashDisk\\big.bin", (pc_ / "copy.bin").string()});
      }
      OnTerminal peer(args);
      const std::string port = peer.ReadUntil(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
      ASSERT_FALSE(port.empty()) << peer.everything();
      link_relay::LinkShape shape;
      shape.bytesPerSecond = kBytesPerSecond;
      link_relay::LinkRelay relay(shape, "127.0.0.1", static_cast<uint16_t>(std::stoi(port)));
      std::string error;
      ASSERT_TRUE(relay.Start(&error)) << error;
      Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + std::to_string(relay.port()), "--root",
                  terminal_.path().string(), "--timeout", "20000", "--library", QDX_CE_LIBRARY});
      if (percent >= 0) {
        ASSERT_TRUE(peer.ReadUntilPercent(percent)) << peer.everything();
        if (stop == Stop::kLinkCut) relay.Stop();
        else kill(peer.pid(), stop == Stop::kSigint ? SIGINT : SIGTERM);
      }
      const int status = peer.Finish();
      if (percent < 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peer.everything();
      } else if (stop == Stop::kLinkCut) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << peer.everything();
        // The terminal that saw the link end in the middle of the file says so and fails.
        if (c.put) {
          EXPECT_EQ(host.Wait(), 1) << host.err;
          EXPECT_NE(host.err.find("the link ended before \\FlashDisk\\big.bin was whole: removed it"),
                    std::string::npos)
              << host.err;
        }
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (stop == Stop::kSigint ? SIGINT : SIGTERM))
            << status << peer.everything();
        // The terminal was let go as it expects.
        EXPECT_EQ(host.Wait(), 0) << host.err;
      }
      relay.Stop();
      host.Wait();
      return;
    }
    Child peer({QDX_PEER, "serve", "--root", pc_.path().string(), "--listen", "127.0.0.1:0", "--once",
                "--wait", "30"});
    const std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    ASSERT_FALSE(port.empty()) << peer.err;
    link_relay::LinkShape shape;
    shape.bytesPerSecond = kBytesPerSecond;
    link_relay::LinkRelay relay(shape, "127.0.0.1", static_cast<uint16_t>(std::stoi(port)));
    std::string error;
    ASSERT_TRUE(relay.Start(&error)) << error;
    OnTerminal host({QDX_HOST, c.put ? "put" : "get", "\\big.bin", c.put ? "\\big.bin" : "\\copy.bin",
                     "--peer", "127.0.0.1:" + std::to_string(relay.port()), "--root",
                     terminal_.path().string(), "--library", QDX_CE_LIBRARY});
    if (percent >= 0) {
      ASSERT_TRUE(host.ReadUntilPercent(percent)) << host.everything();
      if (stop == Stop::kLinkCut) relay.Stop();
      else kill(host.pid(), stop == Stop::kSigint ? SIGINT : SIGTERM);
    }
    const int status = host.Finish();
    const int peerExit = peer.Wait();
    if (percent < 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host.everything();
      EXPECT_EQ(peerExit, 0) << peer.err;
      return;
    }
    if (stop == Stop::kLinkCut) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << host.everything();
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (stop == Stop::kSigint ? SIGINT : SIGTERM))
          << status << host.everything();
    }
    // The receiver that saw the link end in the middle of the file says so and fails.
    if (c.put) {
      EXPECT_EQ(peerExit, 1) << peer.err;
      EXPECT_NE(peer.err.find("the link ended before big.bin was whole: removed it"), std::string::npos)
          << peer.err;
    }
  }

  ce::testing::TempDir pc_, terminal_;
  const std::string content_ = Content();
};

TEST_P(InterruptedCopy, LeavesNothingAndTheNextCopySucceeds) {
  const int percent = std::get<1>(GetParam());
  RunCopy(percent);
  EXPECT_FALSE(fs::exists(Target())) << Target();
  EXPECT_FALSE(AnyPartial(pc_.path())) << ::testing::PrintToString(Names(pc_.path()));
  EXPECT_FALSE(AnyPartial(terminal_.path())) << ::testing::PrintToString(Names(terminal_.path()));
  RunCopy(-1);
  EXPECT_TRUE(Slurp(Target()) == content_) << Target();
  EXPECT_FALSE(AnyPartial(pc_.path()));
  EXPECT_FALSE(AnyPartial(terminal_.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, InterruptedCopy,
    ::testing::Combine(
        ::testing::Values(Case{"drive_put_sigint", true, true, Stop::kSigint},
                          Case{"drive_put_sigterm", true, true, Stop::kSigterm},
                          Case{"drive_put_link_cut", true, true, Stop::kLinkCut},
                          Case{"drive_get_sigint", true, false, Stop::kSigint},
                          Case{"drive_get_link_cut", true, false, Stop::kLinkCut},
                          Case{"host_put_sigint", false, true, Stop::kSigint},
                          Case{"host_put_link_cut", false, true, Stop::kLinkCut},
                          Case{"host_get_sigint", false, false, Stop::kSigint},
                          Case{"host_get_sigterm", false, false, Stop::kSigterm},
                          Case{"host_get_link_cut", false, false, Stop::kLinkCut}),
        ::testing::Values(10, 50, 90)),
    [](const ::testing::TestParamInfo<std::tuple<Case, int>>& tested) {
      return std::string(std::get<0>(tested.param).name) + "_at_" + std::to_string(std::get<1>(tested.param));
    });

// A stop while the tool waits for a peer that connected and never answers ends it by the
// signal at once, not after the answer timeout (a minute here).
TEST(InterruptedConnect, AStopWhileThePeerIsSilentEndsTheToolAtOnce) {
  ce::testing::TempDir local;
  local.Write("a.txt", "data");
  const std::string a = (local / "a.txt").string();
  struct SilentPeerCase {
    bool driveTool;
    std::vector<std::string> verb;
    int signal;
  };
  const SilentPeerCase cases[] = {
      {true, {"put", a, "\\a.txt"}, SIGINT},
      {true, {"get", "\\a.txt", (local / "b.txt").string()}, SIGTERM},
      {false, {"put", "\\a.txt", "\\b.txt"}, SIGTERM},
      {false, {"get", "\\b.txt", "\\c.txt"}, SIGINT},
  };
  for (const SilentPeerCase& c : cases) {
    SCOPED_TRACE((c.driveTool ? "qdx-peer drive " : "qdx-host ") + c.verb[0]);
    ce::UniqueFd silent;
    std::optional<Child> tool;
    if (c.driveTool) {
      std::vector<std::string> argv = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "60", "--timeout", "60"};
      argv.insert(argv.end(), c.verb.begin(), c.verb.end());
      tool.emplace(argv);
      const std::string port = tool->WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
      ASSERT_FALSE(port.empty()) << tool->err;
      silent.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
      ASSERT_EQ(connect(silent.get(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    } else {
      ce::TcpListener listener = ce::ListenOnLoopback(0, 1);
      ASSERT_TRUE(listener.fd.valid());
      std::vector<std::string> argv = {QDX_HOST, c.verb[0], c.verb[1], c.verb[2], "--peer",
                                       "127.0.0.1:" + std::to_string(listener.port()), "--root",
                                       local.path().string(), "--timeout", "60000", "--library", QDX_CE_LIBRARY};
      tool.emplace(argv);
      pollfd incoming{listener.fd.get(), POLLIN, 0};
      ASSERT_EQ(poll(&incoming, 1, 20000), 1) << tool->err;
      silent.reset(accept(listener.fd.get(), nullptr, nullptr));
      ASSERT_TRUE(silent.valid());
    }
    // The tool's first request has come: it now waits for its answer.
    pollfd asked{silent.get(), POLLIN, 0};
    ASSERT_EQ(poll(&asked, 1, 20000), 1) << tool->err;
    ASSERT_TRUE(tool->Signal(c.signal));
    EXPECT_EQ(tool->Wait(10000), 128 + c.signal) << tool->err;
  }
}

}  // namespace
