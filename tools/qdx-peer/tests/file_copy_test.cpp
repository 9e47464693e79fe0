// Whole-file copies of the PC tools: `qdx-peer drive get/put` against a scripted terminal on a
// slow link (failures inside a window of block requests), and both tools' folder targets and
// source checks against the real other side.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "ce/child_process.h"
#include "qdx/client_fixture.h"
#include "ce/link_relay.h"

namespace qdx::testing {
namespace {

using ce::testing::Child;

constexpr uint32_t kFileSize = 520000;  // 10 full blocks and 20,000 bytes

std::string Name(const Bytes& request) { return std::string(reinterpret_cast<const char*>(request.data())); }

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Content(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 41 + (i >> 9));
  return data;
}

int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

int PartialFiles(const std::filesystem::path& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().string().find(".qdx-part") != std::string::npos) ++count;
  }
  return count;
}

// A terminal that serves one file of kFileSize bytes and fails block 2 with `failure`.
std::optional<Bytes> ScriptedTerminal(const Bytes& request, const std::string& content,
                                      const Bytes& failure, int* blocks) {
  const std::string name = Name(request);
  if (name == "CONNECT") return Frame(Str("OK", false));
  if (name == "Disconnect") return Frame(Bytes{1, 0, 0, 0});
  if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
  if (name == "LengthFile") return Frame(Concat({BE(1), BE(kFileSize)}));
  if (name == "FindFirstFile") return Frame(Concat({BE(0), BE(0xFFFFFFFF), Bytes(252, 0)}));
  if (name == "ReadFile" || name == "WriteFile") {
    const bool write = name == "WriteFile";
    const uint32_t count = ReadBE(request, write ? 14 : 13);
    const int block = (*blocks)++;
    if (block == 2) return Frame(failure);
    if (write) return Frame(Concat({BE(1), BE(count)}));
    return Frame(Concat({BE(1), BE(count), Str(content.substr(size_t{50000} * block, count), false)}));
  }
  return Frame(BE(1));
}

struct WindowCase {
  const char* what;
  bool put;
  Bytes failure;
  const char* message;
  const char* windowBytes = nullptr;  // --window; nullptr: the default
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.what; }

class DriveWindowTest : public ::testing::TestWithParam<WindowCase> {};

// Block 2 of 11 fails while the blocks after it are already on their way (10 ms round trip):
// qdx-peer names the failure, keeps the old local file, reads the answers still owed, and so
// ends the exchange with a "Disconnect" that gets its own answer.
TEST_P(DriveWindowTest, FailedBlockInsideAWindow) {
  const WindowCase& c = GetParam();
  ce::testing::TempDir pc;
  const std::string content = Content(kFileSize);
  pc.Write("local.bin", content);
  pc.Write("target.bin", "old content");
  std::vector<std::string> args = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "30",
                                   "--timeout", "10"};
  if (c.windowBytes != nullptr) args.insert(args.end(), {"--window", c.windowBytes});
  args.insert(args.end(), {c.put ? "put" : "get", c.put ? (pc / "local.bin").string() : "\\r.bin",
                           c.put ? "\\r.bin" : (pc / "target.bin").string()});
  Child peer(args);
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  link_relay::LinkRelay relay(link_relay::LinkShape::FromRoundTrip(10, 0), "127.0.0.1",
                              static_cast<uint16_t>(std::stoi(port)));
  std::string error;
  ASSERT_TRUE(relay.Start(&error)) << error;
  int blocks = 0;
  ScriptedPeer terminal;
  terminal.Start(ConnectTo(relay.port()), [&](const Bytes& request) {
    return ScriptedTerminal(request, content, c.failure, &blocks);
  });

  EXPECT_EQ(peer.Wait(), 1);
  EXPECT_NE(peer.err.find(c.message), std::string::npos) << peer.err;
  EXPECT_EQ(peer.err.find("Disconnect"), std::string::npos) << peer.err;
  terminal.Stop();
  std::vector<Bytes> requests = terminal.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(Name(requests.back()), "Disconnect");
  EXPECT_GT(blocks, 3) << "no block was sent ahead of the failed one's answer";
  // Two blocks in flight: block 3 went out after the answer to block 1, and no more.
  if (c.windowBytes != nullptr) {
    EXPECT_EQ(blocks, 4);
  }
  EXPECT_EQ(Slurp(pc / "target.bin"), "old content");
  EXPECT_EQ(PartialFiles(pc.path()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Copies, DriveWindowTest,
    ::testing::Values(
        WindowCase{"get_failed", false, Concat({BE(0), BE(0)}), "ReadFile answered result 0"},
        WindowCase{"get_short", false, Concat({BE(1), BE(3), Bytes(3, 'x')}),
                   "the terminal sent 3 of 50000 bytes"},
        WindowCase{"put_failed", true, Concat({BE(0), BE(0)}), "WriteFile answered result 0"},
        WindowCase{"put_short", true, Concat({BE(1), BE(49999)}),
                   "the terminal wrote 49999 of 50000 bytes"},
        WindowCase{"put_failed_window_of_two", true, Concat({BE(0), BE(0)}),
                   "WriteFile answered result 0", "100000"}),
    [](const ::testing::TestParamInfo<WindowCase>& tested) { return std::string(tested.param.what); });

// A link that drops in the middle of a copy of several files ends it: the file it broke is
// named, the ones after it are not tried, and the count says why.
TEST(DriveManyFiles, ABrokenLinkEndsTheCopy) {
  ce::testing::TempDir pc;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) pc.Write(name, Content(1000));
  Child peer({QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "30", "--timeout", "20", "put",
              (pc / "a.bin").string(), (pc / "b.bin").string(), (pc / "c.bin").string(), "\\in"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  const int link = ConnectTo(static_cast<uint16_t>(std::stoi(port)));
  int creates = 0;
  ScriptedPeer terminal;
  terminal.Start(link, [&](const Bytes& request) -> std::optional<Bytes> {
    const std::string name = Name(request);
    if (name == "CONNECT") return Frame(Str("OK", false));
    if (name == "FindFirstFile") return Frame(Concat({BE(0), BE(7), Bytes(252, 0)}));  // a folder
    if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
    if (name == "WriteFile") return Frame(Concat({BE(1), BE(ReadBE(request, 14))}));
    if (name == "CreateFile" && ++creates == 2) {
      shutdown(link, SHUT_RDWR);
      return std::nullopt;
    }
    return Frame(BE(1));
  });
  EXPECT_EQ(peer.Wait(), 1);
  terminal.Stop();
  EXPECT_NE(peer.err.find("qdx-peer: put " + (pc / "b.bin").string() + ": CreateFile: "), std::string::npos) << peer.err;
  EXPECT_EQ(peer.err.find("c.bin"), std::string::npos) << peer.err;
  EXPECT_NE(peer.err.find(": 1 of 2 files not copied; the link failed, what was left was not tried\n"),
            std::string::npos)
      << peer.err;
}

// `qdx-peer drive` against `qdx-host serve` over a terminal folder.
class DriveFolders : public ::testing::Test {
 protected:
  int Drive(std::vector<std::string> commands, std::string* err) {
    std::vector<std::string> args = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "30"};
    args.insert(args.end(), commands.begin(), commands.end());
    Child peer(args);
    std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    if (port.empty()) {  // refused before listening: no terminal is started
      int status = peer.Wait();
      *err = peer.err;
      return status;
    }
    Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + port, "--root",
                terminal_.path().string(), "--timeout", "20000", "--library", QDX_CE_LIBRARY});
    int status = peer.Wait();
    host.Wait();
    *err = peer.err;
    return status;
  }
  ce::testing::TempDir terminal_;
  ce::testing::TempDir pc_;
};

TEST_F(DriveFolders, FolderTargetsTakeTheSourceName) {
  pc_.Write("report.bin", Content(123456));
  std::filesystem::create_directories(terminal_ / "sub");
  std::filesystem::create_directories(pc_ / "back");
  std::string err;
  EXPECT_EQ(Drive({"put", (pc_ / "report.bin").string(), "\\sub", "get", "\\sub\\report.bin",
                   (pc_ / "back").string()},
                  &err),
            0)
      << err;
  EXPECT_TRUE(Slurp(terminal_ / "sub" / "report.bin") == Content(123456));
  EXPECT_TRUE(Slurp(pc_ / "back" / "report.bin") == Content(123456));
  EXPECT_EQ(PartialFiles(pc_ / "back"), 0);
}

// A source that is not a regular file is refused before the terminal creates anything.
// (Checked before any terminal is awaited.)
TEST_F(DriveFolders, FolderSourceLeavesTheTerminalFileAlone) {
  terminal_.Write("keep.txt", "precious");
  std::filesystem::create_directories(pc_ / "folder");
  std::string err;
  EXPECT_EQ(Drive({"put", (pc_ / "folder").string(), "\\keep.txt"}, &err), 1);
  EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
  EXPECT_EQ(Slurp(terminal_ / "keep.txt"), "precious");
}

// Several files in one command: one that cannot be copied in the middle is named, the others
// are copied, and the command fails at the end.
TEST_F(DriveFolders, ManyFilesGoOnPastOneThatFails) {
  std::filesystem::create_directories(terminal_ / "FlashDisk");
  std::filesystem::create_directories(pc_ / "back");
  pc_.Write("a.bin", Content(70000));
  pc_.Write("c.bin", "c");
  terminal_.Write("FlashDisk/x.bin", Content(60000));
  terminal_.Write("FlashDisk/z.bin", "z");
  struct Case {
    std::vector<std::string> command;
    std::string named;
  } cases[] = {
      {{"put", (pc_ / "a.bin").string(), (pc_ / "gone.bin").string(), (pc_ / "c.bin").string(), "\\FlashDisk"},
       "qdx-peer: put " + (pc_ / "gone.bin").string() + ": cannot read "},
      {{"get", "\\FlashDisk\\x.bin", "\\FlashDisk\\gone.bin", "\\FlashDisk\\z.bin", (pc_ / "back").string()},
       "qdx-peer: get \\FlashDisk\\gone.bin: OpenFile answered result 0"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Drive(c.command, &err), 1) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_NE(err.find(": 1 of 3 files not copied\n"), std::string::npos) << err;
  }
  EXPECT_TRUE(Slurp(terminal_ / "FlashDisk" / "a.bin") == Content(70000));
  EXPECT_EQ(Slurp(terminal_ / "FlashDisk" / "c.bin"), "c");
  EXPECT_TRUE(Slurp(pc_ / "back" / "x.bin") == Content(60000));
  EXPECT_EQ(Slurp(pc_ / "back" / "z.bin"), "z");
  EXPECT_EQ(PartialFiles(pc_ / "back"), 0);
}

// A pattern by the terminal's rules (ASCII case ignored), names in its code page; folders and
// other names are left alone. A pattern that matches nothing is a failure of its own.
TEST_F(DriveFolders, WildcardGetFetchesWhatTheTerminalMatches) {
  for (const char* name : {"a.txt", "B.TXT", "Отчёт.txt", "c.bin", "sub/d.txt"}) {
    terminal_.Write(std::string("FlashDisk/") + name, name);
  }
  std::filesystem::create_directories(pc_ / "back");
  std::string err;
  EXPECT_EQ(Drive({"get", "\\FlashDisk\\*.txt", (pc_ / "back").string()}, &err), 0) << err;
  std::set<std::string> fetched;
  for (const auto& entry : std::filesystem::directory_iterator(pc_ / "back")) {
    fetched.insert(entry.path().filename().string());
    EXPECT_EQ(Slurp(entry.path()), entry.path().filename().string());
  }
  EXPECT_EQ(fetched, (std::set<std::string>{"a.txt", "B.TXT", "Отчёт.txt"}));

  EXPECT_EQ(Drive({"get", "\\FlashDisk\\*.none", (pc_ / "back").string()}, &err), 1);
  EXPECT_NE(err.find("qdx-peer: get \\FlashDisk\\*.none: no file matches\n"), std::string::npos) << err;
}

// put -r: a tree into the folders the terminal has; a folder it lacks is named (a terminal
// that answers cannot make one) and what lies beneath it counted as not copied.
TEST_F(DriveFolders, RecursivePutFillsTheTerminalsFolders) {
  const std::map<std::string, std::string> tree = {
      {"tree/top.bin", Content(55555)}, {"tree/sub/s.txt", "s"}, {"tree/sub/deep/d.txt", "d"}};
  for (const auto& [name, data] : tree) pc_.Write(name, data);
  std::filesystem::create_directories(terminal_ / "FlashDisk" / "tree" / "sub" / "deep");
  std::string err;
  EXPECT_EQ(Drive({"put", "-r", (pc_ / "tree").string(), "\\FlashDisk"}, &err), 0) << err;
  for (const auto& [name, data] : tree) EXPECT_TRUE(Slurp(terminal_ / "FlashDisk" / name) == data) << name;

  std::filesystem::remove_all(terminal_ / "FlashDisk" / "tree");
  std::filesystem::create_directories(terminal_ / "FlashDisk" / "tree");
  EXPECT_EQ(Drive({"put", "-r", (pc_ / "tree").string(), "\\FlashDisk"}, &err), 1);
  EXPECT_NE(err.find("qdx-peer: put " + (pc_ / "tree" / "sub").string() +
                     ": the terminal has no folder \\FlashDisk\\tree\\sub, and a terminal that answers "
                     "cannot make one\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(": 2 of 3 files not copied\n"), std::string::npos) << err;
  EXPECT_TRUE(Slurp(terminal_ / "FlashDisk" / "tree" / "top.bin") == Content(55555));
}

// `qdx-host put/get` against `qdx-peer serve`: folder targets on either side, and a source
// that is a folder refused before the peer is asked.
TEST(HostFolders, FolderTargetsAndSources) {
  ce::testing::TempDir pc, terminal;
  const std::string data = Content(77777);
  terminal.Write("f.bin", data);
  std::filesystem::create_directories(pc / "dir");
  std::filesystem::create_directories(terminal / "back");
  std::filesystem::create_directories(terminal / "folder");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty());
  auto host = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {QDX_HOST};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--peer", "127.0.0.1:" + port, "--root", terminal.path().string(),
                             "--library", QDX_CE_LIBRARY});
    Child child(argv);
    int status = child.Wait();
    return std::make_pair(status, child.err);
  };
  EXPECT_EQ(host({"put", "\\f.bin", "\\dir"}).first, 0);
  EXPECT_TRUE(Slurp(pc / "dir" / "f.bin") == data);
  EXPECT_EQ(host({"get", "\\dir\\f.bin", "\\back"}).first, 0);
  EXPECT_TRUE(Slurp(terminal / "back" / "f.bin") == data);
  auto refused = host({"put", "\\folder", "\\x.bin"});
  EXPECT_EQ(refused.first, 1);
  EXPECT_NE(refused.second.find("cannot read \\folder as " + (terminal / "folder").string() +
                                " (LOCAL is a terminal path, under --root): Is a directory"),
            std::string::npos)
      << refused.second;
  EXPECT_FALSE(std::filesystem::exists(pc / "x.bin"));
}

}  // namespace
}  // namespace qdx::testing
