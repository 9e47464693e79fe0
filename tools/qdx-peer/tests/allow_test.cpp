// Who may connect to qdx-peer (--allow): `serve` and `drive --listen` as real processes, clients
// from distinct loopback addresses.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/loopback_source.h"
#include "ce/temp_dir.h"
#include "ce/child_process.h"
#include "ce/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using ce::testing::ClosedWithoutAWord;
using ce::testing::ConnectFrom;
using ce::testing::Child;

// One exchange frame: big-endian length, then the payload.
std::string Frame(const std::string& payload) {
  // The casts keep the low eight bits of each shift, so the word goes out high byte first whatever
  // the host's byte order. The 13-byte CreateDir payload for the name "a" gets the prefix 00 00 00
  // 0D.
  uint32_t n = static_cast<uint32_t>(payload.size());
  std::string frame = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
  return frame + payload;
}

// Reads one frame's payload; empty when none comes whole.
std::string ReadFrame(int fd) {
  unsigned char word[4];
  // MSG_WAITALL holds out for all four bytes. A close or an error gives another count and ends as
  // an empty string, which a frame of length zero also returns.
  if (recv(fd, word, 4, MSG_WAITALL) != 4) return "";
  // The first byte is widened before its shift because 0x80 or more, promoted to int and moved up
  // 24 bits, would reach the sign bit.
  std::string payload(static_cast<size_t>(word[0]) << 24 | word[1] << 16 | word[2] << 8 | word[3], '\0');
  if (recv(fd, payload.data(), payload.size(), MSG_WAITALL) != static_cast<ssize_t>(payload.size())) return "";
  return payload;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // Stepping one character past each hit means overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The tests listen on port 0, so the real port is known only from this line; the group captures
// it.
const std::regex kListening("listening on [0-9.]+:(\\d+)");
const std::string kRefused2 = "qdx-peer: refused a connection from 127.0.0.2 (not in --allow)\n";

class PeerAllowTest : public ::testing::Test {
 protected:
  // Connects from `source` to the peer's port and sends "CreateDir \<name>"; true when the
  // peer answered, false when it closed the connection without a word.
  bool CreateDirFrom(const std::string& source, const std::string& port, const std::string& name) {
    int fd = ConnectFrom(source, "127.0.0.1:" + port);
    EXPECT_GE(fd, 0);
    // The explicit length 11 covers nine letters, the NUL after the name and the backslash.
    // Without it the string would end at that NUL. The last NUL terminates the path.
    std::string frame = Frame(std::string("CreateDir\0\\", 11) + name + std::string(1, '\0'));
    // MSG_NOSIGNAL turns a write to a connection the peer has already closed into an error return
    // instead of a SIGPIPE that would kill the test process.
    EXPECT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    // Any non-empty answer counts, even one reporting failure, so the tests check the folder on
    // disk as well.
    bool answered = !ClosedWithoutAWord(fd) && !ReadFrame(fd).empty();
    close(fd);
    return answered;
  }

  ce::testing::TempDir pc;
};

// The two refusals come first on purpose: if either used up --once, the allowed client would find
// no peer left to answer it.
TEST_F(PeerAllowTest, ServeRefusesPeersOutsideTheListBeforeReadingAndServesThoseInIt) {
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--allow",
              "127.0.0.3/32", "--wait", "30", "--once"});
  std::string port = peer.WaitForLine(kListening);
  ASSERT_FALSE(port.empty()) << peer.err;
  EXPECT_FALSE(CreateDirFrom("127.0.0.2", port, "a"));
  EXPECT_FALSE(CreateDirFrom("127.0.0.2", port, "a"));
  EXPECT_FALSE(fs::exists(pc / "a")) << "a refused peer's request is never read";
  EXPECT_TRUE(CreateDirFrom("127.0.0.3", port, "b"));
  EXPECT_TRUE(fs::is_directory(pc / "b"));
  EXPECT_EQ(peer.Wait(), 0) << peer.err;
  // Two refused connections from one address, yet a single line in the log.
  EXPECT_EQ(Count(peer.err, kRefused2), 1u) << peer.err;
  EXPECT_EQ(Count(peer.err, "terminal connected"), 1u) << peer.err;
}

TEST_F(PeerAllowTest, DriveGreetsOnlyAnAllowedTerminal) {
  Child peer({QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--allow", "127.0.0.3/32", "--wait", "30",
              "--timeout", "30", "version"});
  std::string port = peer.WaitForLine(kListening);
  ASSERT_FALSE(port.empty()) << peer.err;
  int refused = ConnectFrom("127.0.0.2", "127.0.0.1:" + port);
  EXPECT_TRUE(ClosedWithoutAWord(refused)) << "no greeting for a refused peer";
  close(refused);
  int allowed = ConnectFrom("127.0.0.3", "127.0.0.1:" + port);
  // rfind at position 0 is a prefix test, so bytes after the name don't matter; an empty read
  // gives npos and fails.
  EXPECT_EQ(ReadFrame(allowed).rfind("CONNECT", 0), 0u);
  close(allowed);
  EXPECT_EQ(peer.Wait(), 1) << "the terminal left without an answer";
  EXPECT_EQ(Count(peer.err, kRefused2), 1u) << peer.err;
}

TEST_F(PeerAllowTest, AllowAnyServesEveryoneAndWarnsAtStart) {
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "0.0.0.0:0", "--allow", "any",
              "--wait", "30", "--once"});
  std::string port = peer.WaitForLine(kListening);
  ASSERT_FALSE(port.empty()) << peer.err;
  EXPECT_TRUE(CreateDirFrom("127.0.0.2", port, "a"));
  EXPECT_TRUE(fs::is_directory(pc / "a"));
  EXPECT_EQ(peer.Wait(), 0) << peer.err;
  EXPECT_NE(peer.err.find("qdx-peer: warning: --allow any: everyone who reaches 0.0.0.0 may connect"),
            std::string::npos)
      << peer.err;
}

TEST_F(PeerAllowTest, ListeningBeyondLoopbackWithoutAllowAndMalformedAllowAreUsageErrors) {
  // A port held on every address: a peer that tried to bind before refusing would fail with 1.
  ce::UniqueFd held(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(held.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(held.get(), 1), 0);
  socklen_t length = sizeof any;
  getsockname(held.get(), reinterpret_cast<sockaddr*>(&any), &length);
  std::string port = std::to_string(ntohs(any.sin_port));
  std::string root = pc.path().string();

  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::string notListening = "qdx-peer: not listening on 0.0.0.0: ";
  const Case cases[] = {
      {{"serve", "--root", root, "--listen", "0.0.0.0:" + port}, notListening},
      {{"drive", "--listen", "0.0.0.0:" + port, "version"}, notListening},
      {{"drive", "--listen", ":" + port, "version"}, notListening},
      {{"serve", "--root", root, "--listen", "127.0.0.1:0", "--allow", "1.2.3.4/33"}, "qdx-peer: --allow 1.2.3.4/33: "},
      {{"drive", "--listen", "127.0.0.1:0", "--allow", "10.0.0.0/", "version"}, "qdx-peer: --allow 10.0.0.0/: "},
      {{"drive", "--allow", "any/8", "version"}, "qdx-peer: --allow any/8: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {QDX_PEER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child run(argv);
    EXPECT_EQ(run.Wait(), 64) << c.args[0] << " " << c.args.back() << ": " << run.err;
    EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
