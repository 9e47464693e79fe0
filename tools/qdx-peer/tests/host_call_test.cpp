// `qdx-host call` for every Rem... function against `qdx-peer serve`: what each prints on
// standard output and its exit code. Each call is a connection of its own, so a handle from
// one call names nothing in the next.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "ce/child_process.h"
#include "ce/unique_fd.h"
#include "ce/tcp_listener.h"

namespace {

using ce::testing::Child;

TEST(HostCall, EveryFunctionPrintsItsOutputs) {
  ce::testing::TempDir pc, terminal;
  pc.Write("a.txt", "hello world");
  pc.Write("b.txt", "b");
  std::filesystem::create_directory(pc / "sub");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait",
              "30", "--delimiter", "|"});
  const std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;

  const std::string date = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;  // a regular expression for all of standard output
  };
  const Case cases[] = {
      {{"RemExistFile", "\\a.txt"}, 0, ""},
      {{"RemExistFile", "\\none"}, 1, ""},
      {{"RemExistDir", "\\sub"}, 0, ""},
      {{"RemCreateFile", "\\new.txt"}, 0, ""},
      {{"RemDeleteFile", "\\new.txt"}, 0, ""},
      {{"RemCreateDir", "\\made"}, 0, ""},
      {{"RemDeleteDir", "\\made"}, 0, ""},
      {{"RemSetMessage", "hi"}, 0, ""},
      {{"RemRenameFile", "\\b.txt", "\\c.txt"}, 0, ""},
      {{"RemConvertTableTextToBin", "x", "y"}, 1, ""},
      {{"RemConvertSqlTableTextToBin", "x", "y"}, 1, ""},
      {{"RemConvertTableV3TextToBin", "x", "y"}, 1, ""},
      {{"RemConvertTableBinToText", "x", "y"}, 1, ""},
      {{"RemSetFuture", "KEY", "value"}, 0, ""},
      {{"RemGetFuture", "KEY"}, 1, ""},
      // The library takes any answer to a close as done.
      {{"RemCloseFile", "1"}, 0, ""},
      {{"RemCloseSqlBase", "1"}, 0, ""},
      {{"RemFindClose", "1"}, 1, ""},
      {{"RemSetIndicator", "41"}, 0, ""},
      {{"RemOpenFile", "\\a.txt"}, 0, "1\n"},
      {{"RemOpenFile", "\\none"}, 1, "-1\n"},
      {{"RemOpenSqlBase", "base"}, 1, "-1\n"},
      {{"RemSeekFile", "1", "0"}, 1, ""},
      {{"RemTrimFile", "1", "0"}, 1, ""},
      {{"RemLengthFile", "1"}, 1, "4294967295\n"},
      {{"RemReadFile", "1", "4"}, 1, ""},
      {{"RemWriteFile", "1", "data"}, 1, ""},
      {{"RemFindFirstFile", "\\a.*"}, 0, "1\na\\.txt\t11\n"},
      {{"RemFindFirstFile", "\\none.*"}, 1, "0\n"},
      {{"RemFindFirstFileFull", "\\a.*"}, 0, "1\na\\.txt\t11\t" + date + "\n"},
      {{"RemFindFirstDir", "\\*"}, 0, "1\nsub\t\\d+\t" + date + "\n"},
      {{"RemFindNextFile", "1"}, 1, ""},
      {{"RemFindNextFileFull", "1"}, 1, ""},
      {{"RemFindNextDir", "1"}, 1, ""},
      {{"RemGetFileDate", "\\a.txt"}, 0, date + "\n"},
      {{"RemGetTerminalVersion"}, 0, "qdx-peer\n"},
      {{"RemGetServerVersion"}, 0, "65543\n"},
      {{"RemGetQdxMaxBuffer"}, 0, "50000\n"},
      {{"RemGetFreeSpace", "\\"}, 0, "\\d+\n"},
      {{"RemPrintMessage", "1", "2", "hello"}, 0, ""},
      {{"RemExecuteCommand", "run", "", "1"}, 1, "0\n"},
      {{"RemGetDelimeter"}, 0, "\\|\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {QDX_HOST, "call"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--peer", "127.0.0.1:" + port, "--root", terminal.path().string(),
                             "--library", QDX_CE_LIBRARY});
    Child host(argv);
    const int exit = host.Wait();
    SCOPED_TRACE(c.args[0] + ": " + host.err);
    EXPECT_EQ(exit, c.exit);
    EXPECT_TRUE(std::regex_match(host.out, std::regex(c.out))) << host.out;
    if (c.exit == 1) {
      EXPECT_TRUE(host.err.starts_with("qdx-host: " + c.args[0] + " failed")) << host.err;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(pc / "b.txt"));
  EXPECT_TRUE(std::filesystem::exists(pc / "c.txt"));

  // --help lists every function call runs, with its arguments.
  Child help({QDX_HOST, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  for (const Case& c : cases) {
    EXPECT_NE(help.out.find("\n  " + c.args[0] + (c.args.size() > 1 ? " " : "\n")), std::string::npos) << c.args[0];
  }
}

// ls tells an empty listing (exit 0) from a folder the peer does not have (exit 1, named), and
// shows no copy under way.
TEST(HostLs, AMissingFolderIsAFailureAnEmptyListingIsNot) {
  ce::testing::TempDir pc, terminal;
  pc.Write("a.txt", "hello");
  pc.Write("a.txt.qdx-part", "a copy under way, never listed");
  pc.Write("b.txt.qdx-77-1", "the same, of the library");
  std::filesystem::create_directory(pc / "sub");
  Child peer({QDX_PEER, "serve", "--root", pc.path().string(), "--listen", "127.0.0.1:0", "--wait", "30"});
  const std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  const struct {
    std::string pattern;
    int exit;
    std::string err;
  } cases[] = {
      {"\\*.txt", 0, ""},
      {"\\sub\\*.zip", 0, ""},
      {"\\none\\*", 1, "qdx-host: ls \\none\\*: no such folder \\none on the peer\n"},
      {"\\none\\deeper\\*.txt", 1, "qdx-host: ls \\none\\deeper\\*.txt: no such folder \\none\\deeper on the peer\n"},
  };
  for (const auto& c : cases) {
    Child host({QDX_HOST, "ls", c.pattern, "--peer=127.0.0.1:" + port, "--root", terminal.path().string(),
                "--library", QDX_CE_LIBRARY});
    EXPECT_EQ(host.Wait(), c.exit) << c.pattern << ": " << host.err;
    EXPECT_EQ(host.err, c.err) << c.pattern;
    if (c.pattern == "\\*.txt") {
      EXPECT_NE(host.out.find("a.txt"), std::string::npos) << host.out;
      EXPECT_EQ(host.out.find("qdx-"), std::string::npos) << host.out;
    }
  }
}

// A read of a file shorter than the count: the peer's answer carries fewer bytes, and only
// those are printed, not the count asked with the rest of the buffer.
TEST(HostCall, ReadFilePrintsOnlyTheBytesThatCame) {
  ce::testing::TempDir terminal;
  ce::TcpListener listener = ce::ListenOnLoopback(0, 1);
  ASSERT_TRUE(listener.fd.valid());
  std::string request;
  // The peer: one ReadFile answered from a 3-byte file, then the link held until it is closed.
  std::thread peer([&] {
    pollfd waiting{listener.fd.get(), POLLIN, 0};
    if (poll(&waiting, 1, 20000) != 1) return;
    ce::UniqueFd link(accept(listener.fd.get(), nullptr, nullptr));
    if (!link) return;
    char buffer[256];
    for (;;) {
      pollfd p{link.get(), POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) return;
      ssize_t n = recv(link.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
      if (request.size() >= 4 + 17) break;  // "ReadFile\0" and two numbers
    }
    const char answer[] = "\0\0\0\x0b" "\0\0\0\x01" "\0\0\0\x03" "abc";
    send(link.get(), answer, sizeof answer - 1, MSG_NOSIGNAL);
    for (pollfd p{link.get(), POLLIN, 0}; poll(&p, 1, 20000) == 1;) {
      if (recv(link.get(), buffer, sizeof buffer, 0) <= 0) break;
    }
  });
  Child host({QDX_HOST, "call", "RemReadFile", "7", "10", "--peer",
              "127.0.0.1:" + std::to_string(listener.port()), "--root", terminal.path().string(),
              "--library", QDX_CE_LIBRARY, "--timeout", "20000"});
  EXPECT_EQ(host.Wait(), 0) << host.err;
  peer.join();
  EXPECT_EQ(request.substr(4, 9), std::string("ReadFile\0", 9));
  EXPECT_EQ(host.out, "abc");
}

}  // namespace
