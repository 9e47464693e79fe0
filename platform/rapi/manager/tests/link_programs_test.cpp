// The link manager across processes: programs that ask for sessions at once, a user who may
// not ask, and rapi-link-manager itself (its refusals, its list, its stop).

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include <gtest/gtest.h>

#include "ce/child_process.h"
#include "ce/unique_fd.h"
#include "link_fixture.h"

namespace rapi::link::testing {
namespace {

using device::LinkStyle;

class LinkProgramsTest : public LinkFixture {};

TEST_F(LinkProgramsTest, TwoProgramsAskingAtOnceGetTwoSessions) {
  StartManager();
  Plug(DeviceOptions(1, LinkStyle::kWm5));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  ce::testing::Child first({LINK_SESSION_PROBE, options.socketPath, Name(1), "first"});
  ce::testing::Child second({LINK_SESSION_PROBE, options.socketPath, Address(1), "second"});
  ASSERT_EQ(first.Wait(), 0) << first.err;
  ASSERT_EQ(second.Wait(), 0) << second.err;
  // "RAPI2 <name> <name> #<session>: <line>", the session's number being 1 or 2.
  auto session = [&](const std::string& out, const std::string& line) {
    const std::string head = "RAPI2\t" + Name(1) + "\t" + Name(1) + " #";
    const std::string tail = ": " + line + "\n";
    if (out.size() != head.size() + 1 + tail.size() || out.rfind(head, 0) != 0 ||
        out.substr(head.size() + 1) != tail) {
      return std::string("unexpected: ") + out;
    }
    return out.substr(head.size(), 1);
  };
  const std::string a = session(first.out, "first"), b = session(second.out, "second");
  EXPECT_TRUE(a == "1" || a == "2") << a;
  EXPECT_TRUE(b == "1" || b == "2") << b;
  EXPECT_NE(a, b) << "each program has a session of its own";
}

TEST_F(LinkProgramsTest, OnlyTheManagersUserAndRootMayAsk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user";
  StartManager();
  Plug(DeviceOptions(1, LinkStyle::kWm5));
  ASSERT_TRUE(WaitListed(Name(1), "connected"));
  // The socket is the user's alone; opened wide here, the credentials still turn the asker away.
  struct stat st {};
  ASSERT_EQ(stat(options.socketPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto askAsNobody = [&]() -> std::string {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    ce::UniqueFd answerRead{out[0]}, answerWrite{out[1]};
    pid_t pid = fork();
    if (pid == 0) {
      answerRead.reset();
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      ce::UniqueFd socketFd{socket(AF_UNIX, SOCK_STREAM, 0)};
      const int fd = socketFd.get();
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, options.socketPath.data(), options.socketPath.size());
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        (void)!write(answerWrite.get(), "cannot connect", 14);
        _exit(0);
      }
      // The manager may refuse and hang up before the request is sent: no SIGPIPE for that.
      (void)!send(fd, "OPEN\n", 5, MSG_NOSIGNAL);
      char answer[256];
      ssize_t n = read(fd, answer, sizeof answer);
      if (n > 0) (void)!write(answerWrite.get(), answer, static_cast<size_t>(n));
      _exit(0);
    }
    answerWrite.reset();
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(answerRead.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    answerRead.reset();
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
  };
  EXPECT_EQ(askAsNobody(), "cannot connect");
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(options.socketPath.c_str(), 0666), 0);
  EXPECT_EQ(askAsNobody(), "ERROR\tonly the manager's own user and root may ask\n");
  EXPECT_NE(Log().find("refused a request from user 65534"), std::string::npos) << Log();
  EXPECT_EQ(devices[0]->Status().sessions, 0) << "no session was opened for it";
}

TEST_F(LinkProgramsTest, TheProgramRefusesWhatItMustNotDoAndServesUntilStopped) {
  const std::string socket = (dir / "program.sock").string();
  const std::string loose = dir.Write("loose", "1234\n").string();
  ASSERT_EQ(chmod(loose.c_str(), 0640), 0);
  {
    ce::testing::Child run({RAPI_LINK_MANAGER, "--port", "0", "--older-port", "0", "--socket", socket,
                            "--password-file", loose});
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.err, "rapi-link-manager: the password file " + loose +
                           " may be read or written by others (mode 0640): make it 0600 or stricter\n");
  }
  {
    // A FIFO where the password should be: refused at once, not waited on for a writer.
    const std::string fifo = (dir / "password-fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ce::testing::Child run({RAPI_LINK_MANAGER, "--port", "0", "--older-port", "0", "--socket", socket,
                            "--password-file", fifo});
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(run.err, "rapi-link-manager: the password file " + fifo + " is not a regular file\n");
  }
  {
    ce::testing::Child run({RAPI_LINK_MANAGER, "--listen", "0.0.0.0", "--port", "0", "--socket", socket});
    EXPECT_EQ(run.Wait(), 64);
    EXPECT_NE(run.err.find("--allow"), std::string::npos) << run.err;
  }
  ce::testing::Child program({RAPI_LINK_MANAGER, "--port", "0", "--older-port", "0", "--socket", socket});
  const std::string port = program.WaitForLine(std::regex("devices connect to 127\\.0\\.0\\.1:(\\d+) "));
  ASSERT_FALSE(port.empty()) << program.err;
  DeviceLinkOptions o = DeviceOptions(3, LinkStyle::kWm5);
  o.manager.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  DeviceLink* device = Make(o);
  std::string why;
  ASSERT_TRUE(device->Plug(&why)) << why;
  ASSERT_EQ(program.WaitForLine(std::regex("device \"(.+)\" \\(.* came, connected")), Name(3)) << program.err;
  {
    ce::testing::Child second({RAPI_LINK_MANAGER, "--port", "0", "--older-port", "0", "--socket", socket});
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_EQ(second.err, "rapi-link-manager: another link manager answers on " + socket + "\n");
  }
  ce::testing::Child list({RAPI_LINK_MANAGER, "--list", "--socket", socket});
  ASSERT_EQ(list.Wait(), 0) << list.err;
  EXPECT_EQ(list.out.rfind(Name(3) + "\tMC3190\tPocketPC\t5.2\tRAPI2\t" + Address(3) + "\t", 0), 0u) << list.out;
  ASSERT_TRUE(program.Signal(SIGTERM));
  EXPECT_EQ(program.Wait(), 0) << program.err;
  EXPECT_NE(program.err.find("rapi-link-manager: stopped\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket goes with the manager";
  ce::testing::Child none({RAPI_LINK_MANAGER, "--list", "--socket", socket});
  EXPECT_EQ(none.Wait(), 1);
  EXPECT_NE(none.err.find("no link manager at " + socket), std::string::npos) << none.err;
}

}  // namespace
}  // namespace rapi::link::testing
