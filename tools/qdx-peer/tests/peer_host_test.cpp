// qdx-peer and qdx-host as a user runs them: two processes over real loopback TCP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "ce/child_process.h"
#include "ce/unique_fd.h"
#include "ce/tcp_listener.h"

// Runs the two tools as child processes and judges them by exit code, printed text and the files
// they leave. The fixture plays a list of peer commands against a host that serves a terminal
// folder; the peer has to start first, because the host needs the port it prints. The tests
// outside the fixture take one side away, or put a plain socket in the peer's place to send broken
// frames.
extern char** environ;

namespace {

using ce::testing::Child;

// A file that cannot be opened reads as an empty string, so comparing it with known content fails
// instead of throwing.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Exit codes and captured text of both processes, copied out because the Child objects end with
// Drive.
struct Outcome {
  int peerStatus;
  int hostStatus;
  std::string peerOut, peerErr, hostOut, hostErr;
};

// Each test gets a new pair of folders, but several Drive calls within one test share them.
class PeerHost : public ::testing::Test {
 protected:
  // Runs `qdx-peer drive COMMANDS` against `qdx-host serve` over the terminal folder.
  Outcome Drive(std::vector<std::string> commands) {
    // The commands form one flat list after the options, each followed by its own arguments.
    std::vector<std::string> peerArgs = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "30"};
    peerArgs.insert(peerArgs.end(), commands.begin(), commands.end());
    Child peer(peerArgs);
    std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    EXPECT_FALSE(port.empty()) << peer.err;
    Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + port, "--root",
                terminal_.path().string(), "--timeout", "20000"});
    Outcome run;
    // The text is copied after both processes have ended.
    run.peerStatus = peer.Wait();
    run.hostStatus = host.Wait();
    run.peerOut = peer.out;
    run.peerErr = peer.err;
    run.hostOut = host.out;
    run.hostErr = host.err;
    return run;
  }

  // The host's --root. Commands name files here by terminal paths such as \keep.txt, while files
  // in pc_ are given by their full local paths.
  ce::testing::TempDir terminal_;
  ce::testing::TempDir pc_;
};

TEST_F(PeerHost, CopiesFilesBothWaysAndRunsEveryCommand) {
  // Longer than the block size of 50000 that the version command prints: three full blocks and
  // 30123 bytes over.
  std::string data(180123, '\0');
  // The fixed seed gives the same bytes on each run.
  std::mt19937 random(7);
  for (char& c : data) c = static_cast<char>(random());
  std::ofstream(pc_ / "report.bin", std::ios::binary) << data;
  std::filesystem::create_directory(terminal_.path() / "FlashDisk");
  terminal_.Write("FlashDisk/old.txt", "0123456789");

  // The order matters: ls comes before trim and mv, so it still shows old.txt with 10 bytes, and
  // rm comes last because get, ls and len need report.bin.
  Outcome run = Drive({"put", (pc_ / "report.bin").string(), "\\FlashDisk\\report.bin",
                   "get", "\\FlashDisk\\report.bin", (pc_ / "back.bin").string(),
                   "ls", "\\FlashDisk\\*.*",
                   "len", "\\FlashDisk\\report.bin",
                   "trim", "\\FlashDisk\\old.txt", "4",
                   "mv", "\\FlashDisk\\old.txt", "\\FlashDisk\\new.txt",
                   "setfuture", "operator", "Иван",
                   "getfuture", "operator",
                   "version",
                   "free", "\\FlashDisk",
                   "print", "Привет, терминал",
                   "clear",
                   "rm", "\\FlashDisk\\report.bin"});
  EXPECT_EQ(run.peerStatus, 0) << run.peerErr;
  EXPECT_EQ(run.hostStatus, 0) << run.hostErr;

  std::string back = ReadFile(pc_ / "back.bin");
  EXPECT_EQ(back.size(), data.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 180123-byte strings.
  EXPECT_TRUE(back == data) << "the copy that came back differs";
  EXPECT_FALSE(std::filesystem::exists(pc_ / "back.bin.qdx-part"));
  EXPECT_FALSE(std::filesystem::exists(terminal_ / "FlashDisk/report.bin"));
  // trim to 4 keeps the first four of the ten digits, and mv then gives them the new name.
  EXPECT_EQ(ReadFile(terminal_ / "FlashDisk/new.txt"), "0123");
  EXPECT_FALSE(std::filesystem::exists(terminal_ / "FlashDisk/old.txt"));

  EXPECT_TRUE(std::regex_search(run.peerOut, std::regex("\\s180123\\s+----\\s+report\\.bin\n")))
      << run.peerOut;
  EXPECT_TRUE(std::regex_search(run.peerOut, std::regex("\\s10\\s+----\\s+old\\.txt\n")));
  // The newline on both sides asks for the number alone on its line, which is the answer to len
  // and not the row from ls.
  EXPECT_NE(run.peerOut.find("\n180123\n"), std::string::npos) << run.peerOut;
  EXPECT_NE(run.peerOut.find("Иван\n"), std::string::npos);
  // The number in brackets holds both parts of the version: 1 * 65536 + 7 = 65543.
  EXPECT_NE(run.peerOut.find("server version 1.7 (65543)\nterminal Zelvan\nblock size 50000\n"),
            std::string::npos);
  EXPECT_NE(run.peerOut.find("\n100000000\n"), std::string::npos);
  // The host shows the start-of-connection banner, the peer's message and the clear.
  EXPECT_EQ(run.hostOut,
            "--- screen cleared ---\nData is being exchanged. Please Wait!\n"
            "Привет, терминал\n--- screen cleared ---\n");
}

TEST_F(PeerHost, CyrillicNamesTravelInTheCodePage) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // peer starts.
  std::ofstream(pc_ / "local.txt") << "текст";
  Outcome run = Drive({"put", (pc_ / "local.txt").string(), "\\Отчёт.txt", "ls", "\\*.txt"});
  EXPECT_EQ(run.peerStatus, 0) << run.peerErr;
  // The name is checked at both ends: as a file on the terminal's disk here, and in the peer's own
  // listing below.
  EXPECT_EQ(ReadFile(terminal_ / "Отчёт.txt"), "текст");
  EXPECT_NE(run.peerOut.find("Отчёт.txt"), std::string::npos) << run.peerOut;
}

TEST_F(PeerHost, FailuresNameTheCommandAndTheResult) {
  terminal_.Write("keep.txt", "k");
  // rm stands after the failing get, so keep.txt survives only if the peer stops at the first
  // failure.
  Outcome run = Drive({"get", "\\missing.txt", (pc_ / "x").string(), "rm", "\\keep.txt"});
  EXPECT_EQ(run.peerStatus, 1);
  EXPECT_NE(run.peerErr.find("get \\missing.txt"), std::string::npos) << run.peerErr;
  EXPECT_NE(run.peerErr.find("OpenFile answered result 0"), std::string::npos) << run.peerErr;
  // Stops at the failure, still says goodbye, leaves nothing behind.
  EXPECT_TRUE(std::filesystem::exists(terminal_ / "keep.txt"));
  EXPECT_FALSE(std::filesystem::exists(pc_ / "x"));
  EXPECT_FALSE(std::filesystem::exists(pc_ / "x.qdx-part"));
  // A request answered with result 0 is no broken connection, so the host still ends normally.
  EXPECT_EQ(run.hostStatus, 0) << run.hostErr;

  // Each command gets a Drive of its own, since a peer stops at its first failure and would not
  // reach the next.
  for (auto commands : std::vector<std::vector<std::string>>{
           {"rm", "\\nothing"}, {"mv", "\\nothing", "\\x"}, {"ls", "\\*.none"}, {"getfuture", "unset"},
           {"len", "\\nothing"}}) {
    Outcome failed = Drive(commands);
    EXPECT_EQ(failed.peerStatus, 1) << commands[0];
    EXPECT_NE(failed.peerErr.find("answered result 0"), std::string::npos) << failed.peerErr;
    EXPECT_EQ(failed.hostStatus, 0) << commands[0];
  }
}

// A sparse file of 4 GiB and 8 bytes, whose low 32 bits of length would say 8.
constexpr off_t kOver4GiB = (off_t{1} << 32) + 8;
void WriteSparse(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(ftruncate(fd, kOver4GiB), 0);
  close(fd);
}

// The exchange's lengths are 32-bit: a larger file is refused and named on every command that
// would move or measure it, never copied as its size modulo 4 GiB; nothing lands on this side.
TEST_F(PeerHost, FilesOf4GiBOrMoreAreRefusedNeverCut) {
  WriteSparse(terminal_ / "big.bin");
  Outcome get = Drive({"get", "\\big.bin", (pc_ / "big.bin").string()});
  EXPECT_EQ(get.peerStatus, 1);
  EXPECT_NE(get.peerErr.find("LengthFile answered result 0: no length for \\big.bin (a file of 4 GiB or more"),
            std::string::npos)
      << get.peerErr;
  EXPECT_TRUE(std::filesystem::is_empty(pc_.path())) << "something landed for a refused copy";
  EXPECT_EQ(get.hostStatus, 0) << get.hostErr;

  Outcome len = Drive({"len", "\\big.bin"});
  EXPECT_EQ(len.peerStatus, 1);
  EXPECT_EQ(len.peerOut.find("\n8\n"), std::string::npos) << len.peerOut;

  // A listing names the file with all ones for its size, not the low 32 bits.
  Outcome ls = Drive({"ls", "\\*.bin"});
  EXPECT_EQ(ls.peerStatus, 0) << ls.peerErr;
  EXPECT_TRUE(std::regex_search(ls.peerOut, std::regex("(^|\\s)4294967295\\s+----\\s+big\\.bin\n")))
      << ls.peerOut;

  // The other way: refused before any terminal is waited for.
  WriteSparse(pc_ / "up.bin");
  Child put({QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "1", "put",
             (pc_ / "up.bin").string(), "\\up.bin"});
  EXPECT_EQ(put.Wait(), 1);
  EXPECT_NE(put.err.find("larger than the 4 GiB"), std::string::npos) << put.err;
  EXPECT_FALSE(std::filesystem::exists(terminal_ / "up.bin"));
}

// "\\" separates in every terminal path, so a name holding one could only be named back as
// another file: listings pass it over, and a pattern's copy never fetches that other file.
TEST_F(PeerHost, NamesHoldingABackslashAreNotListed) {
  terminal_.Write("a\\b.txt", "the file listed");
  std::filesystem::create_directory(terminal_ / "a");
  terminal_.Write("a/b.txt", "another file");
  terminal_.Write("plain.txt", "plain");
  Outcome run = Drive({"ls", "\\*", "get", "\\*.txt", pc_.path().string()});
  EXPECT_EQ(run.peerStatus, 0) << run.peerErr;
  EXPECT_NE(run.peerOut.find("plain.txt"), std::string::npos) << run.peerOut;
  EXPECT_EQ(run.peerOut.find("b.txt"), std::string::npos) << run.peerOut;
  std::vector<std::string> fetched;
  for (const auto& entry : std::filesystem::directory_iterator(pc_.path())) {
    fetched.push_back(entry.path().filename());
  }
  EXPECT_EQ(fetched, std::vector<std::string>{"plain.txt"});
}

// The names copies write under before a file is whole are no user's files: ls and a pattern's
// get pass over them ("x.qdx-part" of the PC tools, "x.qdx-PID-N" of the library).
TEST_F(PeerHost, PartialCopiesAreNotListed) {
  terminal_.Write("plain.txt", "plain");
  terminal_.Write("big.txt.qdx-part", "part");
  terminal_.Write("big.txt.qdx-4242-0", "part");
  terminal_.Write("odd.qdx-part.txt", "a user's own name");
  Outcome run = Drive({"ls", "\\*", "get", "\\*.*", pc_.path().string()});
  EXPECT_EQ(run.peerStatus, 0) << run.peerErr;
  EXPECT_NE(run.peerOut.find("plain.txt"), std::string::npos) << run.peerOut;
  EXPECT_NE(run.peerOut.find("odd.qdx-part.txt"), std::string::npos) << run.peerOut;
  EXPECT_EQ(run.peerOut.find("big.txt"), std::string::npos) << run.peerOut;
  std::set<std::string> fetched;
  for (const auto& entry : std::filesystem::directory_iterator(pc_.path())) fetched.insert(entry.path().filename());
  EXPECT_EQ(fetched, (std::set<std::string>{"plain.txt", "odd.qdx-part.txt"}));
}

// A name no search entry carries (240 bytes or more) would be on the terminal and never listed:
// put refuses it before the terminal creates anything, or sends it with a warning (--force).
TEST_F(PeerHost, NamesTheListingCannotCarryAreRefusedUnlessForced) {
  const std::string longName(240, 'n'), fits(239, 'f');
  pc_.Write(longName, "long");
  pc_.Write(fits, "fits");
  Outcome refused = Drive({"put", (pc_ / longName).string(), "\\", "put", (pc_ / fits).string(), "\\"});
  EXPECT_EQ(refused.peerStatus, 1);
  EXPECT_NE(refused.peerErr.find(": the name is 240 bytes in CP1251, more than the terminal's listing carries "
                                 "(239): ls and get PATTERN would never show it (--force sends it all the same)\n"),
            std::string::npos)
      << refused.peerErr;
  EXPECT_FALSE(std::filesystem::exists(terminal_ / longName));

  Outcome forced = Drive({"--force", "put", (pc_ / longName).string(), "\\", "put", (pc_ / fits).string(), "\\",
                          "ls", "\\*"});
  EXPECT_EQ(forced.peerStatus, 0) << forced.peerErr;
  EXPECT_NE(forced.peerErr.find("warning: the name is 240 bytes"), std::string::npos) << forced.peerErr;
  EXPECT_EQ(ReadFile(terminal_ / longName), "long");
  EXPECT_EQ(ReadFile(terminal_ / fits), "fits");
  EXPECT_NE(forced.peerOut.find(fits), std::string::npos);
  EXPECT_EQ(forced.peerOut.find(longName), std::string::npos) << "the listing still cannot show it";
}

// A download's neighbour planted as a link is replaced, never written through.
TEST_F(PeerHost, GetNeverWritesThroughAPlantedPartFile) {
  ce::testing::TempDir elsewhere;
  elsewhere.Write("victim.txt", "keep me");
  terminal_.Write("f.txt", "fetched");
  std::filesystem::create_symlink(elsewhere / "victim.txt", pc_ / "target.txt.qdx-part");
  Outcome run = Drive({"get", "\\f.txt", (pc_ / "target.txt").string()});
  EXPECT_EQ(run.peerStatus, 0) << run.peerErr;
  EXPECT_EQ(ReadFile(elsewhere / "victim.txt"), "keep me");
  EXPECT_EQ(ReadFile(pc_ / "target.txt"), "fetched");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(pc_ / "target.txt.qdx-part")));
}

TEST(PeerHostAlone, HostWithoutPeerGivesUp) {
  ce::testing::TempDir root;
  {
    Child probe({QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "1", "clear"});
    probe.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    EXPECT_EQ(probe.Wait(), 1);
    EXPECT_NE(probe.err.find("no terminal connected within 1 s"), std::string::npos) << probe.err;
  }
  // A port bound here and never listened on: every connect to it is refused for as long as the
  // host keeps trying, and no other test can take it meanwhile.
  ce::UniqueFd held(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(held.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(held.get(), reinterpret_cast<sockaddr*>(&a), &length), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + port, "--root", root.path().string(),
              "--timeout", "1000"});
  EXPECT_EQ(host.Wait(), 1);
  EXPECT_NE(host.err.find("no connection to 127.0.0.1:" + port), std::string::npos) << host.err;
}

// A raw peer that misbehaves after opening a file and a search: the host's loop ends on its
// own (the in-process tests show every object closed), and the host reports a normal end.
TEST(PeerHostAlone, HostSurvivesAStalledOrBrokenPeer) {
  for (bool stall : {true, false}) {
    ce::testing::TempDir root;
    root.Write("f.txt", "x");
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(listener, 1);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + std::to_string(ntohs(a.sin_port)),
                "--root", root.path().string(), "--timeout", "1000"});
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    auto exchange = [&](const std::string& payload) {
      uint8_t word[4] = {0, 0, static_cast<uint8_t>(payload.size() >> 8),
                         static_cast<uint8_t>(payload.size())};
      std::string frame(reinterpret_cast<char*>(word), 4);
      frame += payload;
      EXPECT_EQ(send(peer, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
      char answer[300];
      pollfd p{peer, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 5000), 1);
      return recv(peer, answer, sizeof answer, 0);
    };
    EXPECT_GT(exchange(std::string("OpenFile\0\\f.txt\0", 16)), 4);
    EXPECT_GT(exchange(std::string("FindFirstFile\0\\*\0", 17)), 4);
    if (stall) {
      send(peer, "\0\0\0\x20", 4, MSG_NOSIGNAL);  // a length word, then nothing
    } else {
      send(peer, "\0\0\0\x20OpenFi", 10, MSG_NOSIGNAL);
      close(peer);
      peer = -1;
    }
    // Either way the link ended inside a request: the host lives to say so and fails.
    EXPECT_EQ(host.Wait(20000), 1) << (stall ? "stalled peer: " : "closed peer: ") << host.err;
    EXPECT_NE(host.err.find("ended inside a request without \"Disconnect\""), std::string::npos) << host.err;
    if (peer >= 0) close(peer);
    close(listener);
  }
}

// A raw peer that ends the link where a request would begin: without "Disconnect" and with no
// file open or not, the host says so and fails; "Disconnect" ends well.
TEST(PeerHostAlone, HostFailsWhenThePeerLeavesBetweenRequestsWithoutDisconnect) {
  struct Case {
    std::vector<std::string> requests;
    int exit;
  };
  const Case cases[] = {
      {{std::string("GetServerVersion\0", 17)}, 1},
      {{std::string("GetServerVersion\0", 17), std::string("Disconnect\0", 11)}, 0},
      {{std::string("OpenFile\0\\f.txt\0", 16)}, 1},
  };
  for (const Case& c : cases) {
    ce::testing::TempDir root;
    root.Write("f.txt", "x");
    ce::TcpListener listener = ce::ListenOnLoopback(0, 1);
    ASSERT_TRUE(listener.fd.valid());
    Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + std::to_string(listener.port()),
                "--root", root.path().string(), "--timeout", "20000"});
    pollfd incoming{listener.fd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&incoming, 1, 20000), 1) << host.err;
    ce::UniqueFd peer(accept(listener.fd.get(), nullptr, nullptr));
    ASSERT_TRUE(peer.valid());
    for (const std::string& payload : c.requests) {
      uint8_t word[4] = {0, 0, 0, static_cast<uint8_t>(payload.size())};
      std::string frame(reinterpret_cast<char*>(word), 4);
      frame += payload;
      ASSERT_EQ(send(peer.get(), frame.data(), frame.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(frame.size()));
      pollfd p{peer.get(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 10000), 1);
      char answer[300];
      EXPECT_GT(recv(peer.get(), answer, sizeof answer, 0), 0);
    }
    peer.reset();
    EXPECT_EQ(host.Wait(20000), c.exit) << c.requests.back() << host.err;
    const bool said = host.err.find("ended between requests without \"Disconnect\"") != std::string::npos;
    EXPECT_EQ(said, c.exit == 1) << host.err;
  }
}

TEST(PeerHostAlone, HelpAndUsage) {
  for (const char* program : {QDX_PEER, QDX_HOST}) {
    Child help({program, "--help"});
    EXPECT_EQ(help.Wait(), 0);
    EXPECT_NE(help.out.find("usage:"), std::string::npos);
  }
}

}  // namespace
