// `qdx-peer serve` against the library's client, the library's client against its own server
// in another process (`qdx-host serve`), and qdx-host's asking commands: real processes over
// loopback TCP.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include "ce/child_process.h"
#include "ce/link_kinds.h"
#include "qdx/client_fixture.h"

// Runs qdx-peer and qdx-host as child processes and checks what they answer, print, store and
// refuse over loopback TCP. The fixture tests join the library's client in this process to a
// serving peer, while others speak the wire frames themselves over plain sockets or start qdx-host
// once per command. A serving process picks its own port and prints it, so each test reads that
// line before it connects. Scripted peers stand in where a real one would not misbehave, as with a
// listing that has no end. Results are judged by exit status, exact text and the files left on
// both sides.
extern char** environ;

namespace qdx::testing {
namespace {

using ce::testing::Child;
namespace fs = std::filesystem;

// Every file beneath `top` with its content, every folder and link by name.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  // Each byte is bits 13 to 20 of the product, so i = 0, 1, 2 give 0, 187, 119. The sequence
  // repeats only after 2097152 bytes, far beyond the 50000-byte buffer the peer reports, so blocks
  // that change places alter the content.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  return data;
}

std::string Slurp(const std::filesystem::path& path) {
  // A missing file gives an empty string, the same as an empty one, so a comparison with empty
  // data does not prove that the file exists.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two folders are in play: pc_ is what the peer serves, and the base fixture's dir_ is where the
// client's own terminal paths lead.
class PeerServeTest : public ClientFixture {
 protected:
  // Starts `qdx-peer serve` over pc_ and connects the client to it.
  std::unique_ptr<Child> StartPeer(std::vector<std::string> extra = {}, std::string root = "") {
    if (root.empty()) root = pc_.path().string();
    // With --once the peer exits after a single connection, which Finish relies on. Port 0 leaves
    // the choice of port to the system, so tests running side by side do not collide.
    std::vector<std::string> argv = {QDX_PEER, "serve", "--root", root, "--listen",
                                     "127.0.0.1:0", "--wait", "30", "--once"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto peer = std::make_unique<Child>(argv);
    std::string port = peer->WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // An ASSERT_ macro needs a function that returns void, so the checks here are EXPECT_ and the
    // function goes on after a failure. An empty port then makes std::stoi throw, which ends the
    // test.
    EXPECT_FALSE(port.empty()) << peer->err;
    AimAt(*instance_, static_cast<uint16_t>(std::stoi(port)), 20000);
    // ClientConnect only starts the connection and WaitConnect sees it made; callers can send
    // requests as soon as this function returns.
    EXPECT_EQ(instance_->ClientConnect(), 1);
    EXPECT_EQ(instance_->WaitConnect(10000), 1);
    return peer;
  }
  // Ends the connection and the peer; returns what the peer printed.
  std::string Finish(Child& peer) {
    // The disconnect has to come before the wait, because the peer leaves only when its one
    // connection has ended. Its output is complete after that.
    instance_->ClientDisconnect();
    EXPECT_EQ(peer.Wait(), 0) << peer.err;
    return peer.out;
  }
  // The folder the peer serves, fresh for each test. Links and files that a test needs from the
  // start are put here before StartPeer.
  ce::testing::TempDir pc_;
};

TEST_F(PeerServeTest, AnswersEveryClientFunctionInsideItsFolder) {
  auto peer = StartPeer({"--delimiter", "|"});
  Client& c = *client_;
  int32_t h = 0;
  uint32_t length = 0;
  char text[2048] = {};
  uint8_t entry[2048] = {};
  int32_t number = 0;
  char character = 0;

  EXPECT_EQ(c.CreateDir("\\sub"), 1);
  EXPECT_EQ(c.ExistDir("\\sub"), 1);
  EXPECT_EQ(c.CreateFile("\\sub\\a.txt"), 1);
  ASSERT_EQ(c.OpenFile("\\sub\\a.txt", &h), 1);
  EXPECT_EQ(c.WriteFile(h, "hello world", 11), 1);
  // The file holds the 11 bytes "hello world". Seeking to 6 and reading 5 gives "world", and
  // trimming to 5 afterwards leaves "hello" on disk.
  EXPECT_EQ(c.SeekFile(h, 6), 1);
  EXPECT_EQ(c.ReadFile(h, text, 5), 1);
  EXPECT_EQ(std::string(text, 5), "world");
  EXPECT_EQ(c.LengthFile(h, &length), 1);
  EXPECT_EQ(length, 11u);
  EXPECT_EQ(c.TrimFile(h, 5), 1);
  EXPECT_EQ(c.CloseFile(h), 1);
  EXPECT_EQ(Slurp(pc_ / "sub/a.txt"), "hello");
  // One path is written with backslashes and the other with slashes, and the peer takes both as
  // separators.
  EXPECT_EQ(c.RenameFile("\\sub\\a.txt", "/sub/b.txt"), 1);
  EXPECT_EQ(c.ExistFile("\\sub\\b.txt"), 1);
  EXPECT_EQ(c.ExistFile("\\sub\\a.txt"), 0);

  // The pattern is in capitals and the file is b.txt, so matching ignores case. The record is 252
  // bytes, with the name at the start and the size at offset 244, here 5 for "hello".
  ASSERT_EQ(c.FindFirstFile("\\sub\\*.TXT", &h, entry), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(entry), "b.txt");
  EXPECT_EQ(ReadBE(Bytes(entry, entry + 252), 244), 5u);
  EXPECT_EQ(c.FindNextFile(h, entry), 0);
  EXPECT_EQ(c.FindClose(h), 1);
  ASSERT_EQ(c.FindFirstDir("\\*", &h, entry), 1);
  // A folder's record carries more than its name: a tab and a field beginning with 40 follow
  // "sub". Only these first six characters are compared, since the rest is not fixed here.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(entry)).substr(0, 6), "sub\t40") ;
  EXPECT_EQ(c.FindClose(h), 1);
  ASSERT_EQ(c.FindFirstFileFull("\\sub\\*", &h, entry), 1);
  EXPECT_TRUE(std::regex_match(std::string(reinterpret_cast<char*>(entry)),
                               std::regex("b\\.txt\t5\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
      << reinterpret_cast<char*>(entry);
  EXPECT_EQ(c.FindClose(h), 1);
  EXPECT_EQ(c.GetFileDate("\\sub\\b.txt", text), 1);
  EXPECT_TRUE(std::regex_match(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << text;

  // The key is asked for before it is set to show that an unknown key answers 0, and that the
  // value read afterwards comes from SetFuture.
  EXPECT_EQ(c.GetFuture("KEY", text), 0);
  EXPECT_EQ(c.SetFuture("KEY", "value 1"), 1);
  EXPECT_EQ(c.GetFuture("KEY", text), 1);
  EXPECT_STREQ(text, "value 1");
  EXPECT_EQ(c.GetDelimeter(&character), 1);
  // The character is the one passed with --delimiter when the peer was started.
  EXPECT_EQ(character, '|');
  EXPECT_EQ(c.GetServerVersion(&number), 1);
  EXPECT_EQ(number, 65543);
  EXPECT_EQ(c.GetQdxMaxBuffer(&length), 1);
  EXPECT_EQ(length, 50000u);
  EXPECT_EQ(c.GetTerminalVersion(text), 1);
  EXPECT_STREQ(text, "qdx-peer");
  EXPECT_EQ(c.GetFreeSpace("\\", &number), 1);
  EXPECT_GT(number, 0);
  EXPECT_EQ(c.SetIndicator(41), 1);
  EXPECT_EQ(c.SetMessage("hi there"), 1);
  EXPECT_EQ(c.PrintMessage(1, 2, "hello"), 1);

  // Clearing h first makes the -1 below meaningful: the failed call itself has to write it.
  h = 0;
  EXPECT_EQ(c.OpenSqlBase("base", &h), 0);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(c.ConvertTableTextToBin("a", "b"), 0);
  EXPECT_EQ(c.ExecuteCommand("run", "", 1, &number), 0);

  // The file goes first so that the folder is empty when it is removed.
  EXPECT_EQ(c.DeleteFile("\\sub\\b.txt"), 1);
  EXPECT_EQ(c.DeleteDir("\\sub"), 1);
  EXPECT_FALSE(std::filesystem::exists(pc_ / "sub"));

  // The printed lines are looked at after the peer has ended. The three functions that answered 0
  // above must each leave a line that names them.
  std::string printed = Finish(*peer);
  EXPECT_NE(printed.find("indicator: 41"), std::string::npos) << printed;
  EXPECT_NE(printed.find("message (1, 2): hello"), std::string::npos) << printed;
  EXPECT_NE(printed.find("message: hi there"), std::string::npos) << printed;
  EXPECT_NE(printed.find("qdx-peer: OpenSqlBase is not available on this peer"), std::string::npos);
  EXPECT_NE(printed.find("qdx-peer: ConvertTableTextToBin is not available on this peer"), std::string::npos);
  EXPECT_NE(printed.find("qdx-peer: ExecuteCommand is not available on this peer"), std::string::npos);
}

TEST_F(PeerServeTest, PathsNeverLeaveTheFolder) {
  ce::testing::TempDir outside;
  outside.Write("secret.txt", "secret");
  // One link leads to a folder and one to a file, both outside, so a path can be led out at a
  // middle component or at its last one.
  std::filesystem::create_directory_symlink(outside.path(), pc_.path() / "link");
  std::filesystem::create_symlink(outside.path() / "secret.txt", pc_.path() / "file-link");
  const std::string name = outside.path().filename().string();
  auto peer = StartPeer();
  int32_t h = 0;
  // If ".." climbed out of the served folder, this path would name the outside file by way of the
  // parent folder the two temporary folders share.
  EXPECT_EQ(client_->ExistFile(("\\..\\" + name + "\\secret.txt").c_str()), 0);
  EXPECT_EQ(client_->OpenFile("\\link\\secret.txt", &h), 0);
  EXPECT_EQ(client_->OpenFile("\\file-link", &h), 0);
  EXPECT_EQ(client_->CreateFile("\\link\\new.txt"), 0);
  EXPECT_EQ(client_->DeleteFile("\\link\\secret.txt"), 0);
  EXPECT_EQ(client_->RenameFile("\\link\\secret.txt", "\\got.txt"), 0);
  // ".." stops at the folder: this names a file inside it.
  EXPECT_EQ(client_->CreateFile("\\..\\..\\inside.txt"), 1);
  Finish(*peer);
  EXPECT_TRUE(std::filesystem::exists(pc_ / "inside.txt"));
  // Return values alone would not show a request that was carried out and then reported as failed,
  // so the outside folder is inspected as well.
  EXPECT_EQ(Slurp(outside / "secret.txt"), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "new.txt"));
}

// Every client function that names a path, through each kind of link in the served folder.
struct PeerLinkCase {
  // Shown when the case fails, and also read by the loop: a successful case whose text begins with
  // "open" has its handle closed.
  const char* what;
  std::function<int32_t(Client&)> call;
  // What the call has to return: 0 where the link leads out of the folder, 1 where it stays inside
  // or the link itself is deleted.
  int32_t result;
};

TEST_F(PeerServeTest, LinksInTheFolderNeverLeadOut) {
  ce::testing::TempDir outside;
  const fs::path out = outside.path();
  const fs::path in = pc_.path();
  // Cases create, rename and delete entries, so the folder is emptied and rebuilt before each one.
  // remove_all deletes a symbolic link and not its target, so clearing the folder leaves the
  // outside one alone.
  auto layout = [&] {
    for (const auto& entry : fs::directory_iterator(in)) fs::remove_all(entry.path());
    ce::testing::WriteLinkKinds(in, out);
  };
  ce::testing::WriteOutsideFolder(out);
  // The handle and the two buffers are shared by the lambdas through references, so they have to
  // outlive the vector of cases.
  int32_t h = 0;
  uint8_t entry[2048];
  char text[256];
  const std::vector<PeerLinkCase> cases = {
      {"open file link", [&](Client& c) { return c.OpenFile("\\file", &h); }, 0},
      {"exist file link", [&](Client& c) { return c.ExistFile("\\file"); }, 0},
      {"create file link", [&](Client& c) { return c.CreateFile("\\file"); }, 0},
      {"date file link", [&](Client& c) { return c.GetFileDate("\\file", text); }, 0},
      {"open in folder link", [&](Client& c) { return c.OpenFile("\\folder\\inner.txt", &h); }, 0},
      {"create in folder link", [&](Client& c) { return c.CreateFile("\\folder\\new.txt"); }, 0},
      {"delete in folder link", [&](Client& c) { return c.DeleteFile("\\folder\\inner.txt"); }, 0},
      {"mkdir in folder link", [&](Client& c) { return c.CreateDir("\\folder\\made"); }, 0},
      {"rmdir in folder link", [&](Client& c) { return c.DeleteDir("\\folder\\empty"); }, 0},
      {"exist dir folder link", [&](Client& c) { return c.ExistDir("\\folder"); }, 0},
      {"rename out of folder link",
       [&](Client& c) { return c.RenameFile("\\folder\\inner.txt", "\\got.txt"); }, 0},
      {"rename into folder link",
       [&](Client& c) { return c.RenameFile("\\real.txt", "\\folder\\planted.txt"); }, 0},
      {"search folder link", [&](Client& c) { return c.FindFirstFile("\\folder\\*", &h, entry); }, 0},
      {"free space folder link", [&](Client& c) { int32_t n; return c.GetFreeSpace("\\folder", &n); }, 0},
      {"create dangling link", [&](Client& c) { return c.CreateFile("\\dangling"); }, 0},
      {"open chain", [&](Client& c) { return c.OpenFile("\\chain", &h); }, 0},
      {"create chain", [&](Client& c) { return c.CreateFile("\\chain"); }, 0},
      {"delete link itself", [&](Client& c) { return c.DeleteFile("\\file"); }, 1},
      {"open link inside", [&](Client& c) { return c.OpenFile("\\inside", &h); }, 1},
      {"open through folder link inside",
       [&](Client& c) { return c.OpenFile("\\infolder\\kept.txt", &h); }, 1},
      {"create through folder link inside",
       [&](Client& c) { return c.CreateFile("\\infolder\\made.txt"); }, 1},
      {"search through folder link inside",
       [&](Client& c) { return c.FindFirstFile("\\infolder\\*", &h, entry); }, 1},
  };
  layout();
  // Taken after the first layout and before any request. Each case is compared with this one
  // snapshot, so a change outside the folder is pinned to the first case that made it.
  const auto before = ce::testing::TreeSnapshot(out);
  auto peer = StartPeer();
  for (const PeerLinkCase& c : cases) {
    layout();
    EXPECT_EQ(c.call(*client_), c.result) << c.what;
    // Open files are given back straight away. The search that succeeds is the last case and keeps
    // its handle until Finish disconnects.
    if (c.result == 1 && std::string(c.what).rfind("open", 0) == 0) client_->CloseFile(h);
    // The comparison also covers the cases that succeed: deleting the link, for example, must
    // leave its target as it was.
    EXPECT_EQ(ce::testing::TreeSnapshot(out), before) << c.what;
  }
  Finish(*peer);
}

// However DIR is spelled, the folder itself is never removed.
TEST_F(PeerServeTest, TheServedFolderIsNeverRemoved) {
  const std::string dir = pc_.path().string();
  const std::string name = pc_.path().filename().string();
  // The last spelling goes up from the folder and back into it by name, so it is the same folder
  // under a path that does not look like it.
  for (const std::string& spelled : {dir, dir + "/", dir + "//", dir + "/.", dir + "/../" + name}) {
    // A new peer is needed for each spelling, since the root is given at start and --once ends the
    // peer with its connection.
    auto peer = StartPeer({}, spelled);
    // Each of these four paths comes down to the served folder itself: "\sub\.." does so after
    // "..", whether or not a folder named sub exists. Renaming is tried too, because moving the
    // folder away would take it from its place just as removal does.
    for (const char* path : {"\\", "", "\\sub\\..", "/"}) {
      EXPECT_EQ(client_->DeleteDir(path), 0) << spelled << " " << path;
      EXPECT_EQ(client_->RenameFile(path, "\\x"), 0) << spelled << " " << path;
    }
    Finish(*peer);
    EXPECT_TRUE(fs::is_directory(pc_.path())) << spelled;
  }
}

// Cut to the 239 bytes of a record, the long name would be the short one's.
TEST_F(PeerServeTest, SearchesPassOverNamesLongerThanARecordHolds) {
  pc_.Write(std::string(240, 'n'), "long");
  pc_.Write(std::string(239, 'n'), "short");
  auto peer = StartPeer();
  int32_t h = 0;
  uint8_t entry[2048] = {};
  std::vector<std::string> names;
  // FindFirstFile fills the first record and FindNextFile the following ones; a result other than
  // 1 ends the loop. The handle stays open after the last record and is closed below.
  for (int32_t found = client_->FindFirstFile("\\*", &h, entry); found == 1;
       found = client_->FindNextFile(h, entry)) {
    names.emplace_back(reinterpret_cast<char*>(entry));
  }
  // Comparing the whole list rules out the 240-character name in a shortened form too, as that
  // would appear as a second entry of 239 letters.
  EXPECT_EQ(names, std::vector<std::string>{std::string(239, 'n')});
  client_->FindClose(h);
  Finish(*peer);
}

// A terminal that connects and says nothing holds only itself: others are answered meanwhile.
TEST(PeerServeTerminals, ASilentTerminalHoldsOnlyItself) {
  ce::testing::TempDir pc;
  pc.Write("f.txt", "x");
  // There is no --once here: the peer has to take several connections, some of them open at the
  // same time.
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait",
              "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  auto connect = [&] {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  // This connection sends nothing at all, while the next one stops in the middle of a frame. The
  // peer has to keep both waiting and still answer others.
  int silent = connect();
  int silentToo = connect();
  // Half a frame: the peer waits for the rest on that connection only.
  ASSERT_TRUE(WriteAll(silentToo, BE(100).data(), 4));
  // The second round shows that serving goes on after a talking terminal has come and gone, with
  // the two silent ones still connected.
  for (int round = 0; round < 2; ++round) {
    int talking = connect();
    Bytes answer;
    ASSERT_TRUE(SendFrameTo(talking, Payload("ExistFile").Text("\\f.txt").bytes));
    ASSERT_TRUE(ReceiveFrameFrom(talking, &answer, 5000)) << "a silent terminal held the others";
    EXPECT_EQ(answer, BE(1));
    close(talking);
  }
  close(silent);
  close(silentToo);
}

// A connection to `qdx-peer serve` on 127.0.0.1:port, as a terminal's client makes it.
int ConnectToPeer(const std::string& port) {
  // The descriptor belongs to the caller, who closes it. The check below is an EXPECT_ because the
  // function returns a value, so a failed connection still gives back the descriptor.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// One request and its answer; empty when none came.
Bytes Ask(int fd, const Payload& request) {
  Bytes answer;
  // A failed send, a closed connection and 10000 ms without an answer all come out as empty bytes,
  // which match none of the answers the callers expect.
  if (!SendFrameTo(fd, request.bytes) || !ReceiveFrameFrom(fd, &answer, 10000)) return {};
  return answer;
}

// What one connection may hold is capped, so that one terminal cannot exhaust the peer: each
// cap is reached, the request beyond it answers as failed (and is said once), what was held
// still works, and another terminal is answered all the while.
// In the asking direction a search that matches nothing is result 0 and no handle: the
// library reads no handle after result 0, so none may stay open on the peer.
TEST(PeerServeTerminals, ASearchThatMatchesNothingKeepsNoHandle) {
  ce::testing::TempDir pc;
  pc.Write("f.txt", "x");
  std::filesystem::create_directory(pc / "empty");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  int fd = ConnectToPeer(port);
  // Three 4-byte numbers: result 0, 0xFFFFFFFF in the place of the handle, and a record length of
  // 0.
  const Bytes nothing = Concat({BE(0), BE(0xFFFFFFFF), BE(0)});
  // The patterns cover a folder without a match, an empty folder and a folder that does not exist.
  // The peer answers the three alike.
  for (const char* pattern : {"\\*.zip", "\\empty\\*", "\\nowhere\\*"}) {
    EXPECT_EQ(Ask(fd, Payload("FindFirstFile").Text(pattern)), nothing) << pattern;
  }
  Bytes found = Ask(fd, Payload("FindFirstFile").Text("\\*.txt"));
  // The size is checked before the numbers are read: the result is at offset 0 and the handle at
  // offset 4. Closing that handle shows that a search with a match does keep one.
  ASSERT_GE(found.size(), 8u);
  EXPECT_EQ(ReadBE(found, 0), 1u);
  EXPECT_EQ(Ask(fd, Payload("FindClose").Number(ReadBE(found, 4))), BE(1));
  close(fd);
}

// Each cap is filled on a connection of its own, so a refusal there can come from no other cap,
// and a further connection checks that the limits are not shared. The peer runs without --once and
// is stopped by a signal, after which its output is complete.
TEST(PeerServeTerminals, CapsPerConnectionAndOthersStillServed) {
  ce::testing::TempDir pc;
  pc.Write("f.txt", "x");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  const Bytes refusedOpen = Concat({BE(0), BE(0xFFFFFFFF)});
  const Bytes refusedSearch = Concat({BE(0), BE(0xFFFFFFFF), BE(0)});

  // 100 open files and searches together.
  int files = ConnectToPeer(port);
  uint32_t first = 0;
  // Opens and searches alternate, 50 of each, which shows that they count towards one common
  // limit. The first handle comes from i = 0, an open, so it can be read and closed as a file
  // below.
  for (int i = 0; i < 100; ++i) {
    Bytes answer = i % 2 == 0 ? Ask(files, Payload("OpenFile").Text("\\f.txt"))
                              : Ask(files, Payload("FindFirstFile").Text("\\*"));
    ASSERT_GE(answer.size(), 8u) << i;
    ASSERT_EQ(ReadBE(answer, 0), 1u) << i;
    if (i == 0) first = ReadBE(answer, 4);
  }
  // The 101st request is refused whether it is an open or a search; a refused search answers with
  // one number more than a refused open.
  EXPECT_EQ(Ask(files, Payload("OpenFile").Text("\\f.txt")), refusedOpen);
  EXPECT_EQ(Ask(files, Payload("FindFirstFile").Text("\\*")), refusedSearch);
  // A handle taken before the limit was reached still works: one byte is asked for, and the answer
  // is result 1, length 1 and the file's "x".
  EXPECT_EQ(Ask(files, Payload("ReadFile").Number(first).Number(1)), Concat({BE(1), BE(1), Str("x", false)}));
  EXPECT_EQ(Ask(files, Payload("CloseFile").Number(first)), BE(1));
  // Closing one file brought the count to 99, so this open is accepted and fills the limit again.
  EXPECT_EQ(ReadBE(Ask(files, Payload("OpenFile").Text("\\f.txt")), 0), 1u) << "a closed file makes room";

  // 1000 values, of bounded keys and values.
  int values = ConnectToPeer(port);
  // The keys key0 to key999 are distinct, so each call adds a value and the limit of 1000 is
  // reached exactly.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(Ask(values, Payload("SetFuture").Text("key" + std::to_string(i)).Text("v")), BE(1)) << i;
  }
  EXPECT_EQ(Ask(values, Payload("SetFuture").Text("one more").Text("v")), BE(0));
  // The limit counts keys, so changing one that is already kept passes even when no new key is
  // accepted. The 7 expected below is the length of "changed".
  EXPECT_EQ(Ask(values, Payload("SetFuture").Text("key7").Text("changed")), BE(1)) << "a kept key changes";
  EXPECT_EQ(Ask(values, Payload("GetFuture").Text("key7")), Concat({BE(1), BE(7), Str("changed", false)}));
  int lengths = ConnectToPeer(port);
  // Both limits are tried at the edge: a key of 100 and a value of 1000 characters are taken,
  // while 101 and 1001 are refused.
  EXPECT_EQ(Ask(lengths, Payload("SetFuture").Text(std::string(100, 'k')).Text(std::string(1000, 'v'))), BE(1));
  EXPECT_EQ(Ask(lengths, Payload("SetFuture").Text(std::string(101, 'k')).Text("v")), BE(0));
  EXPECT_EQ(Ask(lengths, Payload("SetFuture").Text("k").Text(std::string(1001, 'v'))), BE(0));

  int other = ConnectToPeer(port);
  EXPECT_EQ(Ask(other, Payload("ExistFile").Text("\\f.txt")), BE(1)) << "another terminal was not served";
  EXPECT_EQ(ReadBE(Ask(other, Payload("OpenFile").Text("\\f.txt")), 0), 1u) << "caps are per connection";
  for (int fd : {files, values, lengths, other}) close(fd);
  // A peer without --once goes on serving after its terminals have left, so it is told to end. The
  // wait status is ignored because the end was forced.
  peer.Signal(SIGTERM);
  peer.Wait();
  for (const char* refusal : {"OpenFile refused: 100 files and searches are open",
                              "SetFuture refused: 1000 values are kept", "SetFuture refused: a key longer"}) {
    const size_t at = peer.out.find(refusal);
    EXPECT_NE(at, std::string::npos) << refusal << "\n" << peer.out;
  }
  // The open and the search ran into the same limit, and OpenFile came first. The refusal is
  // printed once for that limit, so no line names FindFirstFile.
  EXPECT_EQ(peer.out.find("FindFirstFile refused"), std::string::npos) << "said more than once: " << peer.out;
}

// With no descriptor left (the open files of one terminal took them), a terminal that comes is
// let wait, not the end of serving: it is answered once the first lets its files go.
TEST(PeerServeTerminals, RunningOutOfDescriptorsPassesAndServingGoesOn) {
  ce::testing::TempDir pc;
  pc.Write("f.txt", "x");
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit few = before;
  // Only the soft limit is lowered, as a process may raise it again up to the hard limit. The
  // child inherits 40 when it is started, and the test's own limit is restored right after that.
  few.rlim_cur = 40;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;

  int greedy = ConnectToPeer(port);
  // The bound of 100 is the peer's own cap on open files. Stopping below it shows that the
  // descriptors ran out first, which is the condition this test needs.
  int opened = 0;
  while (opened < 100 && ReadBE(Ask(greedy, Payload("OpenFile").Text("\\f.txt")), 0) == 1) ++opened;
  ASSERT_LT(opened, 100) << "the descriptors did not run out";
  // The kernel completes the connection for a listening socket even when accept fails, so
  // connecting and sending work before the peer has taken this terminal on.
  int next = ConnectToPeer(port);
  ASSERT_TRUE(SendFrameTo(next, Payload("ExistFile").Text("\\f.txt").bytes));
  // The line is awaited before the files are released. Otherwise the descriptors could come free
  // before the peer had met the shortage at all.
  EXPECT_FALSE(peer.WaitForLine(std::regex("(accept failed: Too many open files; trying again)")).empty())
      << peer.err;
  // Ending the first connection makes the peer close the files it held for it, and a later accept
  // can then succeed.
  close(greedy);
  Bytes answer;
  EXPECT_TRUE(ReceiveFrameFrom(next, &answer, 10000)) << peer.err;
  EXPECT_EQ(answer, BE(1));
  close(next);
}

TEST_F(PeerServeTest, WholeFilesTravelBothWaysIntact) {
  auto peer = StartPeer();
  // The sizes are chosen around the 50000-byte buffer the peer reports: an empty file, exactly one
  // buffer, two buffers and 20000 bytes, and 60 buffers and one byte.
  for (size_t size : {size_t{0}, size_t{50000}, size_t{120000}, size_t{3000001}}) {
    const std::string data = Pattern(size);
    dir_.Write("out.bin", data);
    // The recorded values are static and outlast a transfer, so they are cleared to make the list
    // below belong to this one upload. It is compared before the download starts.
    RecordedIndicator::values.clear();
    EXPECT_EQ(client_->WriteFileToTerminal("\\out.bin", "\\copy.bin"), 1) << size;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to three megabytes of binary
    // data.
    EXPECT_TRUE(Slurp(pc_ / "copy.bin") == data) << size;
    if (size == 120000) {
      EXPECT_EQ(RecordedIndicator::values, (std::vector<int>{0, 41, 100}));
    }
    EXPECT_EQ(client_->ReadFileFromTerminal("\\copy.bin", "\\back.bin"), 1) << size;
    EXPECT_TRUE(Slurp(dir_ / "back.bin") == data) << size;
  }
  Finish(*peer);
}

// The library's client in this process, its server in `qdx-host serve`, joined by a relay.
TEST_F(ClientFixture, OwnClientAgainstOwnServerInAnotherProcess) {
  ce::testing::TempDir terminal;
  terminal.Write("data.txt", "0123456789");
  // The host is given --peer, so it connects out to the fixture's listener, and so does the client
  // further down. The test accepts both and joins them.
  Child host({QDX_HOST, "serve", "--peer", "127.0.0.1:" + std::to_string(listener_.port()), "--root",
              terminal.path().string(), "--timeout", "20000", "--library", QDX_CE_LIBRARY});
  // The server's connection is accepted before the client starts its own. Both arrive at the same
  // listener, and this order is what tells them apart.
  int serverSide = listener_.Accept(10000);
  ASSERT_GE(serverSide, 0) << host.err;
  AimAt(*instance_, listener_.port(), 20000);
  ASSERT_EQ(instance_->ClientConnect(), 1);
  int clientSide = listener_.Accept();
  ASSERT_GE(clientSide, 0);
  ASSERT_EQ(instance_->WaitConnect(5000), 1);
  // Until the relay runs, bytes from either side go nowhere, so it has to start before the first
  // request.
  Relay relay;
  relay.Start(serverSide, clientSide);

  Client& c = *client_;
  int32_t h = 0, number = 0;
  uint32_t length = 0;
  char text[256] = {};
  EXPECT_EQ(c.OpenFile("\\missing.txt", &h), 0);
  EXPECT_EQ(h, -1);
  ASSERT_EQ(c.OpenFile("\\data.txt", &h), 1);
  // The file starts as "0123456789". Reading 4 bytes from position 3 gives "3456" and leaves the
  // position at 7, where "ab" replaces "78". The length stays 10, and trimming to 8 leaves
  // "0123456a", which the last line of the test finds on disk.
  EXPECT_EQ(c.SeekFile(h, 3), 1);
  EXPECT_EQ(c.ReadFile(h, text, 4), 1);
  EXPECT_EQ(std::string(text, 4), "3456");
  EXPECT_EQ(c.WriteFile(h, "ab", 2), 1);
  EXPECT_EQ(c.LengthFile(h, &length), 1);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(c.TrimFile(h, 8), 1);
  EXPECT_EQ(c.CloseFile(h), 1);
  EXPECT_EQ(c.CreateFile("\\new.txt"), 1);
  EXPECT_EQ(c.ExistFile("\\new.txt"), 1);
  EXPECT_EQ(c.RenameFile("\\new.txt", "\\renamed.txt"), 1);
  EXPECT_EQ(c.DeleteFile("\\renamed.txt"), 1);
  EXPECT_EQ(c.GetServerVersion(&number), 1);
  EXPECT_EQ(number, 65543);
  EXPECT_EQ(c.GetQdxMaxBuffer(&length), 1);
  EXPECT_EQ(length, 50000u);
  EXPECT_EQ(c.GetTerminalVersion(text), 1);
  EXPECT_STREQ(text, "Zelvan");
  EXPECT_EQ(c.GetFreeSpace("\\", &number), 1);
  EXPECT_EQ(number, 100000000);
  EXPECT_EQ(c.PrintMessage(0, 0, "hi"), 1);
  EXPECT_EQ(c.SetFuture("NAME", "v"), 1);
  // No search was given this handle, so closing it has to fail.
  EXPECT_EQ(c.FindClose(12345), 0);

  // At 120000 bytes the file does not fit one 50000-byte buffer, so each direction takes several
  // requests through the relay.
  const std::string data = Pattern(120000);
  dir_.Write("big.bin", data);
  EXPECT_EQ(c.WriteFileToTerminal("\\big.bin", "\\big.bin"), 1);
  EXPECT_TRUE(Slurp(terminal.path() / "big.bin") == data);
  EXPECT_EQ(c.ReadFileFromTerminal("\\big.bin", "\\again.bin"), 1);
  EXPECT_TRUE(Slurp(dir_ / "again.bin") == data);

  // The library's asking side only closes the link; qdx-host serve, which expects a PC peer's
  // "Disconnect", tells that the session ended without one.
  instance_->ClientDisconnect();
  EXPECT_EQ(host.Wait(), 1) << host.err;
  EXPECT_NE(host.err.find("ended between requests without \"Disconnect\""), std::string::npos)
      << host.err;
  // The relay carries both connections, so it is stopped only after the host has ended.
  relay.Stop();
  EXPECT_EQ(Slurp(terminal.path() / "data.txt"), "0123456a");
}

// `qdx-host ARGS --peer 127.0.0.1:PORT --root TERMINAL`: its exit code and all it printed.
// The clock time of a "trying again until" line, which differs from run to run, as HH:MM:SS.
std::string WithoutClock(const std::string& said) {
  // "until 14:05:09 (Ctrl+C to stop)" becomes "until HH:MM:SS (Ctrl+C to stop)", so the rest of
  // the text can be compared exactly. A clock time not preceded by "until " is left as it is.
  return std::regex_replace(said, std::regex("until \\d\\d:\\d\\d:\\d\\d "), "until HH:MM:SS ");
}

// Each call runs one qdx-host process from start to end, so each makes its own connection to the
// peer.
std::pair<int, std::string> AskHost(const std::string& port, const std::filesystem::path& terminal,
                                    std::vector<std::string> args) {
  // The caller's arguments go first because the command name has to follow the program; the
  // connection options are added behind them.
  std::vector<std::string> argv = {QDX_HOST};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"--peer", "127.0.0.1:" + port, "--root", terminal.string(), "--library",
                           QDX_CE_LIBRARY});
  Child child(argv);
  int status = child.Wait();
  // The text on stdout is placed before that on stderr, whatever the order in which the two were
  // written.
  return std::make_pair(status, child.out + child.err);
}

// qdx-host's asking commands as a user types them.
TEST(HostAsk, PutGetListAndCallAgainstServe) {
  ce::testing::TempDir pc, terminal;
  // 77777 bytes exceed the 50000-byte buffer, so put and get both need more than one block.
  const std::string data = Pattern(77777);
  terminal.Write("f.bin", data);
  // The peer is started without --once because each command below connects anew.
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty());
  auto host = [&](std::vector<std::string> args) { return AskHost(port, terminal.path(), args); };
  EXPECT_EQ(host({"put", "\\f.bin", "\\g.bin"}).first, 0);
  EXPECT_TRUE(Slurp(pc.path() / "g.bin") == data);
  EXPECT_EQ(host({"get", "\\g.bin", "\\h.bin"}).first, 0);
  EXPECT_TRUE(Slurp(terminal.path() / "h.bin") == data);
  auto listing = host({"ls", "\\*"});
  EXPECT_EQ(listing.first, 0);
  EXPECT_NE(listing.second.find("g.bin\t77777"), std::string::npos) << listing.second;
  auto version = host({"call", "RemGetServerVersion"});
  EXPECT_EQ(version.first, 0);
  EXPECT_NE(version.second.find("65543"), std::string::npos);
  // The exit status separates two kinds of failure: 1 when the function was called and failed, as
  // here and for the missing file, and 64 when the command names no known function.
  auto refused = host({"call", "RemExistFile", "\\nothing"});
  EXPECT_EQ(refused.first, 1);
  EXPECT_NE(refused.second.find("RemExistFile failed"), std::string::npos);
  EXPECT_EQ(host({"call", "RemNoSuchFunction"}).first, 64);
  EXPECT_EQ(host({"get", "\\missing.bin", "\\x.bin"}).first, 1);
}

// A sparse file of 4 GiB and 8 bytes, whose low 32 bits of length would say 8.
void WriteSparse(const fs::path& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  // ftruncate extends the file without writing data, so it takes next to no disk space. The length
  // is 4294967296 + 8 = 4294967304, the number the messages below must show. The shift needs
  // off_t, since a 32-bit int cannot be shifted by 32.
  EXPECT_EQ(ftruncate(fd, (off_t{1} << 32) + 8), 0);
  close(fd);
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // The order of a directory iterator is unspecified, so the names are sorted to allow comparison
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Lengths are 32-bit: a file of 4 GiB or more is refused both ways, by the library's client and
// by `qdx-host`, never copied as its size modulo 4 GiB; nothing is created at the receiver.
TEST_F(PeerServeTest, FilesOf4GiBOrMoreAreRefusedNeverCut) {
  // Both sides get such a file, so that the upload and the download each meet it at their source.
  WriteSparse(pc_ / "big.bin");
  WriteSparse(dir_ / "big.bin");
  auto peer = StartPeer();
  EXPECT_EQ(client_->WriteFileToTerminal("\\big.bin", "\\up.bin"), 0);
  EXPECT_NE(Log().find("Cannot open \\big.bin: 4294967304 bytes, more than a 32-bit length carries"),
            std::string::npos) << Log();
  // The client has to see the length before it asks for anything to be created, so the peer's
  // folder still holds its own file and no up.bin.
  EXPECT_EQ(Names(pc_.path()), std::vector<std::string>{"big.bin"}) << "the peer was asked to create";
  int32_t search = 0;
  uint8_t entry[2048] = {};
  ASSERT_EQ(client_->FindFirstFile("\\big.bin", &search, entry), 1);
  // A record has 32 bits for the size. The listing shows the largest value, 4294967295, where
  // cutting the length would show 8.
  EXPECT_EQ(ReadBE(Bytes(entry, entry + 252), 244), 0xFFFFFFFFu) << "a listed size cut to 32 bits";
  client_->FindClose(search);
  // Here the peer refuses to tell the length, so the client stops before it writes. The peer's own
  // line, with the full size, is checked below.
  EXPECT_EQ(client_->ReadFileFromTerminal("\\big.bin", "\\down.bin"), 0);
  EXPECT_NE(Log().find("Cannot get file length \\big.bin"), std::string::npos) << Log();
  std::string said = Finish(*peer);
  EXPECT_NE(said.find("LengthFile refused: the file is 4294967304 bytes"), std::string::npos) << said;
  // Any name containing "down.bin" counts, so a partial file kept under a longer name would be
  // found as well.
  EXPECT_EQ(std::count_if(fs::directory_iterator(dir_.path()), fs::directory_iterator(),
                          [](const fs::directory_entry& e) {
                            return e.path().filename().string().find("down.bin") != std::string::npos;
                          }),
            0);
}

TEST(HostAsk, FilesOf4GiBOrMoreAreRefusedNeverCut) {
  ce::testing::TempDir pc, terminal;
  WriteSparse(pc.path() / "big.bin");
  WriteSparse(terminal.path() / "big.bin");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty());
  auto get = AskHost(port, terminal.path(), {"get", "\\big.bin", "\\got.bin"});
  EXPECT_EQ(get.first, 1);
  EXPECT_NE(get.second.find("ReadFileFromTerminal failed: Cannot get file length \\big.bin"), std::string::npos)
      << get.second;
  auto put = AskHost(port, terminal.path(), {"put", "\\big.bin", "\\up.bin"});
  EXPECT_EQ(put.first, 1);
  EXPECT_NE(put.second.find("\\big.bin is 4294967304 bytes, more than the 32-bit length"), std::string::npos)
      << put.second;
  // The full lists are compared: neither the refused get nor the refused put may leave a new file
  // on either side.
  EXPECT_EQ(Names(terminal.path()), std::vector<std::string>{"big.bin"});
  EXPECT_EQ(Names(pc.path()), std::vector<std::string>{"big.bin"});
}

// A name holding "\\" is passed over: the terminal could only name it back as another file.
TEST(HostAsk, NamesHoldingABackslashAreNotListed) {
  ce::testing::TempDir pc, terminal;
  // On this system a backslash is an ordinary character in a file name, so this is one file in the
  // served folder and not b.txt in a folder named a.
  pc.Write("a\\b.txt", "the file listed");
  pc.Write("plain.txt", "plain");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty());
  // The same listing is taken through the ls command and through a direct call of the library
  // function, since both print names.
  for (const char* function : {"ls", "RemFindFirstFileFull"}) {
    std::vector<std::string> args = {"ls", "\\*"};
    if (std::string(function) != "ls") args = {"call", function, "\\*"};
    auto listing = AskHost(port, terminal.path(), args);
    EXPECT_EQ(listing.first, 0) << listing.second;
    EXPECT_NE(listing.second.find("plain.txt"), std::string::npos) << listing.second;
    // Searching for "b.txt" alone also catches the name if it were printed with its backslash
    // changed to something else.
    EXPECT_EQ(listing.second.find("b.txt"), std::string::npos) << function << ": " << listing.second;
  }
}

// A peer whose listing never ends: ls gives up after its bound with a clear error.
TEST(HostAsk, ListingThatNeverEndsIsCutOff) {
  Listener listener;
  std::thread peer([&] {
    int fd = listener.Accept(20000);
    // Without a connection the thread simply ends, so the join below cannot hang on it.
    if (fd < 0) return;
    Bytes request;
    // The record is 252 bytes, zero but for the first, so it is a complete entry for a file named
    // "f".
    Bytes record(252, 0);
    record[0] = 'f';
    // Far more than the bound; then the peer leaves, so that a host without it ends too.
    for (int answered = 0; answered < 5000 && ReceiveFrameFrom(fd, &request, 20000); ++answered) {
      // A request starts with the function's name, ended by a zero byte, so the string stops there
      // and leaves out the arguments.
      std::string name(reinterpret_cast<const char*>(request.data()));
      Bytes answer;
      if (name == "FindFirstFile") {
        // The first answer carries the handle 7 and the record's length, 252. The following ones
        // leave out the handle, because the host already has it.
        answer = Concat({BE(1), BE(7), BE(252), record});
      } else if (name == "FindNextFile") {
        answer = Concat({BE(1), BE(252), record});
      } else {
        answer = BE(1);
      }
      if (!SendFrameTo(fd, answer)) break;
    }
    close(fd);
  });
  ce::testing::TempDir terminal;
  Child host({QDX_HOST, "ls", "\\*", "--max-entries", "500", "--peer",
              "127.0.0.1:" + std::to_string(listener.port()), "--root", terminal.path().string(),
              "--library", QDX_CE_LIBRARY});
  // The host is waited for first. Its leaving closes the connection, which ends the thread's loop
  // and lets the join return.
  EXPECT_EQ(host.Wait(), 1) << host.err;
  peer.join();
  EXPECT_NE(host.err.find("ls stopped after 500 entries"), std::string::npos) << host.err;
  size_t lines = 0;
  for (char c : host.out) lines += c == '\n';
  // The 500 entries that were read are still printed, although the command ends with status 1.
  EXPECT_EQ(lines, 500u);
}

// `qdx-peer drive` as qdx-host's ls: a terminal whose listing never ends is given up after
// --max-entries, both by ls and by get PATTERN (which then fetches nothing).
TEST(DriveList, ListingThatNeverEndsIsCutOff) {
  Bytes record(252, 0);
  record[0] = 'f';
  for (const char* command : {"ls", "get"}) {
    SCOPED_TRACE(command);
    ce::testing::TempDir pc;
    std::vector<std::string> argv = {QDX_PEER, "drive", "--listen", "127.0.0.1:0", "--wait", "30",
                                     "--max-entries", "500", command, "\\*"};
    // For get, a second remote name, \x, and the local folder follow the pattern, so the command
    // asks for one plain file as well as the pattern.
    if (std::string(command) == "get") argv.insert(argv.end(), {"\\x", pc.path().string()});
    Child peer(argv);
    std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    ASSERT_FALSE(port.empty()) << peer.err;
    ScriptedPeer terminal;
    // The connection is made by the terminal but the requests come from the peer, so the script
    // answers on a socket that it opened itself.
    terminal.Start(ConnectToPeer(port), [&](const Bytes& request) -> std::optional<Bytes> {
      const std::string name(reinterpret_cast<const char*>(request.data()));
      if (name == "CONNECT") return Frame(Str("OK", false));
      if (name == "Disconnect") return Frame(Bytes{1, 0, 0, 0});
      if (name == "FindFirstFile") return Frame(Concat({BE(1), BE(7), record}));
      if (name == "FindNextFile") return Frame(Concat({BE(1), record}));
      // Opening is refused, so nothing can be fetched; what matters is how often it was asked for.
      if (name == "OpenFile") return Frame(Concat({BE(0), BE(0xFFFFFFFF)}));
      return Frame(BE(1));
    });
    EXPECT_EQ(peer.Wait(), 1) << peer.err;
    // The script is stopped before its recorded requests are read, so the list no longer changes.
    terminal.Stop();
    EXPECT_NE(peer.err.find("stopped after 500 entries: the terminal's listing does not end"), std::string::npos)
        << peer.err;
    std::vector<std::string> names;
    for (const Bytes& request : terminal.Requests()) names.emplace_back(reinterpret_cast<const char*>(request.data()));
    // FindFirstFile brings entry 1 and 500 calls of FindNextFile bring entries 2 to 501. The one
    // past the limit is what shows that the listing goes on, and 500 lines are printed.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FindNextFile"), 500);
    // Giving up on the listing does not break off the session: the peer still takes its leave in
    // the usual way.
    EXPECT_EQ(names.back(), "Disconnect");
    if (std::string(command) == "ls") {
      EXPECT_EQ(std::count(peer.out.begin(), peer.out.end(), '\n'), 500);
    } else {
      EXPECT_EQ(std::count(names.begin(), names.end(), "OpenFile"), 1) << "only the named file \\x";
    }
  }
}

// Names are typed and shown in UTF-8 and cross the wire in the terminal's code page (CP1251).
TEST(HostAsk, CyrillicNamesAsTypedAndShown) {
  // The names are spelled as UTF-8 bytes. A hexadecimal escape takes in each hex digit that
  // follows it, so it is the dot that ends the last one; a letter from a to f in its place would
  // change the byte.
  const std::string report = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.bin";  // Отчёт.bin
  const std::string copy = "\xD0\x9A\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F.bin";    // Копия.bin
  ce::testing::TempDir pc, terminal;
  terminal.Write(report, "12345");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty());
  auto host = [&](std::vector<std::string> args) { return AskHost(port, terminal.path(), args); };

  auto put = host({"put", "\\" + report, "\\" + report});
  EXPECT_EQ(put.first, 0) << put.second;
  // The peer's file is looked up under the same UTF-8 name, so the conversion to the code page has
  // been undone on its side.
  EXPECT_EQ(Slurp(pc.path() / report), "12345");
  auto get = host({"get", "\\" + report, "\\" + copy});
  EXPECT_EQ(get.first, 0) << get.second;
  EXPECT_EQ(Slurp(terminal.path() / copy), "12345");
  auto listing = host({"ls", "\\*.bin"});
  EXPECT_EQ(listing.first, 0);
  EXPECT_NE(listing.second.find(report + "\t5\n"), std::string::npos) << listing.second;
  auto found = host({"call", "RemFindFirstFileFull", "\\*.bin"});
  EXPECT_EQ(found.first, 0);
  EXPECT_NE(found.second.find(report), std::string::npos) << found.second;
  EXPECT_EQ(host({"call", "RemExistFile", "\\" + report}).first, 0);
  // This character has no place in CP1251, so the name cannot be put on the wire. The host treats
  // that as a wrong command line and ends with 64, not with the 1 of a file that is missing.
  auto untypable = host({"call", "RemExistFile", "\\\xE6\x97\xA5.bin"});  // 日.bin
  EXPECT_EQ(untypable.first, 64);
  EXPECT_NE(untypable.second.find("has no spelling in the terminal's code page CP1251"), std::string::npos)
      << untypable.second;
}

// Each failure names its cause in one line: the library's own line for it.
TEST(HostAsk, FailuresSayTheirCause) {
  ce::testing::TempDir pc, terminal;
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty());
  // Bound and never listened on, held to the end: refused however long the host keeps trying,
  // and no other test can take the port meanwhile (a freed port is handed out again).
  LateListener refusing;
  const std::string closed = std::to_string(refusing.port());
  ASSERT_NE(refusing.port(), 0);
  ce::testing::TempDir logs;
  struct Case {
    std::string port;
    // The command and its arguments; AskHost adds the peer, the root and the library.
    std::vector<std::string> args;
    // The complete output, stdout and stderr together, compared after the clock time has been
    // replaced.
    std::string said;
    // Runs the command with QDX_LOG naming a file, as a user with a log of their own would.
    bool ownLog;
  };
  // The third case lacks both the remote file and the local folder, and the local cause is the one
  // reported: the host checks where it will write before it asks the peer. The fourth repeats the
  // second with a log file and expects the same text.
  const Case cases[] = {
      {port, {"put", "\\absent.bin", "\\x.bin"}, "qdx-host: cannot read \\absent.bin as " + terminal.path().string() +
                                                "/absent.bin (LOCAL is a terminal path, under --root): No such file or directory\n", false},
      {port, {"get", "\\absent.bin", "\\x.bin"}, "qdx-host: ReadFileFromTerminal failed: Cannot open remote file \\absent.bin\n", false},
      {port, {"get", "\\absent.bin", "\\no\\x.bin"}, "qdx-host: cannot write \\no\\x.bin as " + terminal.path().string() +
                                                     "/no/x.bin (LOCAL is a terminal path, under --root): No such file or directory\n", false},
      {port, {"get", "\\absent.bin", "\\x.bin"}, "qdx-host: ReadFileFromTerminal failed: Cannot open remote file \\absent.bin\n", true},
      {closed, {"ls", "\\*", "--timeout", "1000"},
       "qdx-host: the peer at 127.0.0.1:" + closed + " refused the connection; trying again until HH:MM:SS (Ctrl+C to stop)\n"
       "qdx-host: no connection to 127.0.0.1:" + closed + ": Connecting to the server failed. Error: 111 (Connection refused)\n",
       false},
  };
  for (const Case& c : cases) {
    // The variable is set for this one run and restored at the end of the iteration, so the other
    // cases run without a log file.
    std::optional<ce::testing::ScopedEnv> log;
    if (c.ownLog) log.emplace("QDX_LOG", (logs / "qdx.log").string());
    auto run = AskHost(c.port, terminal.path(), c.args);
    EXPECT_EQ(run.first, 1);
    EXPECT_EQ(WithoutClock(run.second), c.said);
    if (c.ownLog) {
      EXPECT_NE(Slurp(logs / "qdx.log").find(" Cannot open remote file"), std::string::npos) << "the user's log keeps its lines";
    }
  }

  // Serving says at once whom it waits for, and that the peer refused; the timeout ends the
  // wait with its cause.
  Child serve({QDX_HOST, "serve", "--peer", "127.0.0.1:" + closed, "--timeout", "1000", "--library", QDX_CE_LIBRARY});
  // The host gives up after its own 1000 ms; the longer limit here only keeps a host that does not
  // stop from holding the test.
  EXPECT_EQ(serve.Wait(20000), 1);
  EXPECT_EQ(WithoutClock(serve.err),
            "qdx-host: waiting for the PC peer at 127.0.0.1:" + closed + " ... (Ctrl+C to stop)\n"
            "qdx-host: the PC peer at 127.0.0.1:" + closed +
            " refused the connection; trying again until HH:MM:SS (Ctrl+C to stop)\n"
            "qdx-host: no connection to 127.0.0.1:" + closed +
            " was made: Connecting to the server failed. Error: 111 (Connection refused)\n");
}

// A peer that starts listening after qdx-host has been refused is reached within the timeout;
// the refusal is said as it happens, with the time the tries go on until.
TEST(HostServe, ReachesAPeerThatListensAfterARefusal) {
  ce::testing::TempDir terminal;
  // The port is bound from the start but does not listen, so the first tries are refused and the
  // host already knows the right address.
  LateListener late;
  const std::string port = std::to_string(late.port());
  // Taken before the host starts, so the time it shows is this one plus 60 seconds and whatever
  // the start took.
  const auto started = std::chrono::system_clock::now();
  Child serve({QDX_HOST, "serve", "--peer", "127.0.0.1:" + port, "--timeout", "60000", "--root",
               terminal.path().string(), "--library", QDX_CE_LIBRARY});
  const std::string until = serve.WaitForLine(
      std::regex("refused the connection; trying again until (\\d\\d:\\d\\d:\\d\\d) \\(Ctrl\\+C to stop\\)\n"), 20000);
  ASSERT_FALSE(until.empty()) << serve.err;
  // The time shown is the timeout's end, give or take the seconds the start took.
  bool near = false;
  // Each second from 58 to 80 after the start is formatted and compared as text. That also works
  // across midnight: a start at 23:59:30 gives 00:00:30, which a comparison of numbers would get
  // wrong.
  for (int slack = -2; slack <= 20 && !near; ++slack) {
    const std::time_t when = std::chrono::system_clock::to_time_t(started + std::chrono::seconds(60 + slack));
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &parts);
    near = until == text;
  }
  EXPECT_TRUE(near) << until;
  // Listening starts only after the refusal has been printed, so the connection that now arrives
  // is certain to be a later try.
  ASSERT_TRUE(late.Listen());
  ce::UniqueFd peer(late.Accept(20000));
  ASSERT_TRUE(peer.valid());
  // The shortest complete session: CONNECT is answered with "OK" and "Disconnect" ends it in the
  // expected way, which is why the host leaves with 0.
  ASSERT_TRUE(SendFrameTo(peer.get(), Payload("CONNECT").bytes));
  Bytes answer;
  ASSERT_TRUE(ReceiveFrameFrom(peer.get(), &answer));
  EXPECT_EQ(answer, Str("OK", false));
  ASSERT_TRUE(SendFrameTo(peer.get(), Payload("Disconnect").bytes));
  EXPECT_TRUE(ReceiveFrameFrom(peer.get(), &answer));
  EXPECT_EQ(serve.Wait(20000), 0) << serve.err;
  EXPECT_EQ(serve.err.find("no connection"), std::string::npos) << serve.err;
}

// -v shows the library's log as it is written, each line marked, and the tool's own line last.
TEST(HostAsk, VerboseShowsTheLibrarysLog) {
  ce::testing::TempDir pc, terminal;
  // Bound and never listened on, held to the end: refused however long the host keeps trying,
  // and no other test can take the port meanwhile (a freed port is handed out again).
  LateListener refusing;
  const std::string closed = std::to_string(refusing.port());
  ASSERT_NE(refusing.port(), 0);
  // The newline directly after 111 sets the log's line apart from the tool's own, where
  // "(Connection refused)" follows the number.
  const std::string refused = " Connecting to the server failed. Error: 111\n";
  const std::string noConnection = "qdx-host: no connection to 127.0.0.1:" + closed;
  // The empty string stands for a run without the option. It is not passed on, as an empty
  // argument would be something else than none.
  for (const char* verbose : {"-v", "--verbose", ""}) {
    SCOPED_TRACE(verbose);
    std::vector<std::string> ls = {"ls", "\\*", "--timeout", "1000"};
    if (*verbose != '\0') ls.push_back(verbose);
    std::string said = AskHost(closed, terminal.path(), ls).second;
    EXPECT_EQ(said.find("qdx_ce: ") != std::string::npos, *verbose != '\0') << said;
    if (*verbose != '\0') {
      // A log line that is missing fails this too, because find then returns the largest possible
      // position.
      EXPECT_LT(said.find(refused), said.find(noConnection)) << said;
      // The first and the last occurrence are the same one, even though the host tries again until
      // its 1000 ms are over.
      EXPECT_EQ(said.rfind(refused), said.find(refused)) << "each line shown once: " << said;
    }
  }
  Child serve({QDX_HOST, "serve", "-v", "--peer", "127.0.0.1:" + closed, "--timeout", "1000", "--library", QDX_CE_LIBRARY});
  EXPECT_EQ(serve.Wait(20000), 1);
  // When serving, the waiting line comes first and the marked log lines follow it. The newline in
  // the next check makes sure that a mark stands at the start of a line.
  EXPECT_TRUE(serve.err.starts_with("qdx-host: waiting for the PC peer")) << serve.err;
  EXPECT_NE(serve.err.find("\nqdx_ce: "), std::string::npos) << serve.err;
  EXPECT_LT(serve.err.find(refused), serve.err.find(noConnection)) << serve.err;
}

// A code page iconv does not know stops both tools before they do anything, in one line.
TEST(HostAsk, UnknownCodePageIsSaidAndRefused) {
  ce::testing::TempDir pc, terminal;
  // The children inherit this variable. It is set for the whole test, so both tools meet it in
  // each of their two commands.
  ce::testing::ScopedEnv acp("CE_ACP", "NO-SUCH-PAGE");
  for (std::vector<std::string> argv :
       {std::vector<std::string>{QDX_HOST, "ls", "\\*", "--peer", "127.0.0.1:9", "--root", terminal.path().string()},
        std::vector<std::string>{QDX_HOST, "serve", "--peer", "127.0.0.1:9"},
        std::vector<std::string>{QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0"},
        std::vector<std::string>{QDX_PEER, "drive", "--listen", "127.0.0.1:0", "ls", "\\*"}}) {
    Child run(argv);
    EXPECT_EQ(run.Wait(), 1) << argv[1];
    // The beginning of the line depends on the tool, so only its common end is compared.
    EXPECT_TRUE(run.err.ends_with(": CE_ACP=\"NO-SUCH-PAGE\" names no code page iconv knows (e.g. CP1251)\n"))
        << run.err;
    // Exactly one newline means that no waiting line or connection failure was printed besides, so
    // the tool stopped before it tried to reach anyone.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace qdx::testing
