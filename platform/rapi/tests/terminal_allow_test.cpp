// Who may connect to ce-terminal (--allow): a real terminal, clients from distinct loopback
// addresses.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ce/child_process.h"
#include "ce/descriptor_io.h"
#include "ce/loopback_source.h"
#include "ce/temp_dir.h"
#include "rapi/ce_terminal_process.h"
#include "rapi_socket_io.h"

namespace {

namespace fs = std::filesystem;
using ce::testing::ClosedWithoutAWord;
using ce::testing::ConnectFrom;
using ce::testing::TempDir;
using rapi::testing::CeTerminalProcess;

// CreateDirectory("\<name>"), framed: length, op 7, then the path as counted UTF-16.
std::vector<uint8_t> CreateDirectoryFrame(char name) {
  // The leading 7 is the little-endian count of the bytes after the four length bytes: 1 for the
  // op, 2 for the character count and 4 for two UTF-16 units. The zero high bytes hold because
  // `name` is plain ASCII; a longer name would change both counts.
  return {7, 0, 0, 0, 7, 2, 0, '\\', 0, static_cast<uint8_t>(name), 0};
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class TerminalAllowTest : public ::testing::Test {
 protected:
  // The root has to be a folder before a terminal starts on it, or the start fails.
  void SetUp() override { fs::create_directories(root); }

  // Sends CreateDirectory("\<name>") from `source`; the answer's length, or -1 when the
  // terminal closed the connection without a word.
  long CreateDirectoryFrom(const std::string& source, const std::string& endpoint, char name) {
    int fd = ConnectFrom(source, endpoint);
    EXPECT_GE(fd, 0) << source << " -> " << endpoint;
    std::vector<uint8_t> frame = CreateDirectoryFrame(name);
    ce::WriteAll(fd, frame);
    std::vector<uint8_t> answer(64);
    // The silent close is tested first, so that a refusal gives exactly -1 and RecvFrame runs only
    // when the terminal has something to say.
    long size = ClosedWithoutAWord(fd) ? -1 : rapi::RecvFrame(fd, answer);
    close(fd);
    return size;
  }

  // ce-terminal with `args` (split at spaces) to its end; its exit code.
  int Run(const std::string& args, std::string* err, std::string* out) {
    std::vector<std::string> argv = {CE_TERMINAL_PATH};
    std::istringstream words(args);
    // There is no quoting: whitespace always separates arguments, so a root path containing a
    // space would fall apart into two.
    for (std::string word; words >> word;) argv.push_back(word);
    ce::testing::Child terminal(argv);
    // Blocks until the terminal exits by itself, so `args` must be a command line that makes it
    // fail at start; one that goes on serving belongs in CeTerminalProcess.
    int code = terminal.Wait();
    *err = terminal.err;
    *out = terminal.out;
    return code;
  }

  TempDir dir;
  // Initialised from `dir`, which therefore has to stay declared above it.
  fs::path root = dir / "root";
};

TEST_F(TerminalAllowTest, RefusesPeersOutsideTheListBeforeReadingAndServesThoseInIt) {
  CeTerminalProcess terminal(CE_TERMINAL_PATH, root, {"--allow", "127.0.0.3/32"}, dir / "log");
  EXPECT_EQ(CreateDirectoryFrom("127.0.0.2", terminal.endpoint(), 'a'), -1);
  // The repeat is deliberate: two refusals of one address must leave a single line in the log, as
  // counted below.
  EXPECT_EQ(CreateDirectoryFrom("127.0.0.2", terminal.endpoint(), 'a'), -1);
  EXPECT_FALSE(fs::exists(root / "a")) << "a refused peer's request is never read";
  // 8 is the size of the answer body without its length prefix: the result and the error code, 4
  // bytes each.
  EXPECT_EQ(CreateDirectoryFrom("127.0.0.3", terminal.endpoint(), 'b'), 8);
  EXPECT_TRUE(fs::is_directory(root / "b"));
  // Stopping before the log is read means that the process has written its last line, which the
  // exact counts depend on.
  EXPECT_TRUE(terminal.Stop());
  std::string log = terminal.Log();
  EXPECT_EQ(Count(log, "ce-terminal: refused a connection from 127.0.0.2 (not in --allow)\n"), 1u) << log;
  EXPECT_EQ(Count(log, "opened"), 1u) << "only the allowed peer had a session:\n" << log;
  EXPECT_EQ(Count(log, "warning"), 0u) << log;
}

TEST_F(TerminalAllowTest, AllowAnyServesEveryoneAndWarnsAtStart) {
  CeTerminalProcess terminal(CE_TERMINAL_PATH, root, {"--listen", "0.0.0.0:0", "--allow", "any"}, dir / "log");
  std::string port = terminal.endpoint().substr(terminal.endpoint().rfind(':'));
  EXPECT_EQ(CreateDirectoryFrom("127.0.0.2", "127.0.0.1" + port, 'a'), 8);
  EXPECT_TRUE(fs::is_directory(root / "a"));
  EXPECT_TRUE(terminal.Stop());
  EXPECT_NE(terminal.Log().find("ce-terminal: warning: --allow any: everyone who reaches 0.0.0.0 may connect"),
            std::string::npos)
      << terminal.Log();
}

TEST_F(TerminalAllowTest, ListeningBeyondLoopbackWithoutAllowIsAUsageErrorBeforeBinding) {
  // Holding the port shows the order: a terminal that tried to bind first would fail with 1.
  int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(held, 1), 0);
  socklen_t length = sizeof any;
  getsockname(held, reinterpret_cast<sockaddr*>(&any), &length);
  std::string port = std::to_string(ntohs(any.sin_port));

  std::string err, out;
  EXPECT_EQ(Run("--root " + root.string() + " --listen 0.0.0.0:" + port, &err, &out), 64);
  // A terminal prints its endpoint on standard output once it listens, so empty output shows it
  // never got that far.
  EXPECT_EQ(out, "") << "no endpoint was bound";
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(err.rfind("ce-terminal: not listening on 0.0.0.0: ", 0), 0u) << err;
  EXPECT_NE(err.find("--allow 192.168.1.0/24, or serve everyone with --allow any"), std::string::npos) << err;

  // With an allowance the same port is taken, and the bind fails as any bind would.
  EXPECT_EQ(Run("--root " + root.string() + " --listen 0.0.0.0:" + port + " --allow 10.0.0.0/8", &err, &out), 1);
  EXPECT_NE(err.find("cannot listen"), std::string::npos) << err;
  // Held until both runs are over, since the second one needs the port still taken to fail with 1.
  close(held);
}

TEST_F(TerminalAllowTest, MalformedAllowIsAUsageError) {
  // Among these, 33 exceeds the 32 bits of an IPv4 address and 129 the 128 bits of an IPv6 one,
  // host.example is a name instead of an address, and the last has a slash with no prefix length
  // after it.
  for (const char* value : {"1.2.3.4/33", "::1/129", "host.example", "\"\"", "10.0.0.0/"}) {
    std::string err, out;
    EXPECT_EQ(Run("--root " + root.string() + " --listen 127.0.0.1:0 --allow " + value, &err, &out), 64)
        << value;
    EXPECT_EQ(out, "") << value;
    EXPECT_NE(err.find("ce-terminal: --allow"), std::string::npos) << err;
  }
  std::string err, out;
  // Here --allow is the last argument, so its value is absent instead of malformed and the message
  // differs.
  EXPECT_EQ(Run("--root " + root.string() + " --allow", &err, &out), 64);
  EXPECT_NE(err.find("--allow needs"), std::string::npos) << err;
}

}  // namespace
