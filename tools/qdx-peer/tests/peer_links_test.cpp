// qdx-peer drive on the serial line (a pseudo-terminal it makes) and in the stand-in infrared
// range, against the library answering in this process.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ce/pty_pair.h"
#include "ce/unique_fd.h"
#include "ce/temp_dir.h"
#include "ce/child_process.h"
#include "ce/tcp_listener.h"
#include "infrared_transport.h"
#include "library_instance.h"

// Moves a 180000-byte file from a peer process to a terminal folder and back, and compares both
// copies with the source whichever link joins the two sides. The transfer tests start qdx-peer
// first, wait for the line that says where it can be reached, and then start the answering side,
// which is the fixture's library instance or a qdx-host process. One test turns the roles round
// and lets the library ask while the peer serves. The remaining tests need no transfer and judge
// refusals and device selection by exit status, printed text and the settings file.
extern char** environ;

namespace {

using ce::testing::Child;

// A file that cannot be opened reads as an empty string, so a copy that was never made shows up as
// a mismatch with the 180000-byte source and not as an error here.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Member order matters: dir_ comes first because the two environment values are built from its
// path, and instance_ comes last so that it is destroyed while callbacks_, the variables and the
// folder still exist.
class PeerLinks : public ::testing::Test {
 protected:
  PeerLinks()
      : root_("CE_ROOT", (dir_ / "terminal").string()),
        medium_("CE_IRDA_DIR", (dir_ / "irda").string()) {
    std::filesystem::create_directories(dir_ / "terminal");
    std::string content;
    // The i / 977 term shifts the 256-byte cycle of i * 13 by one every 977 bytes. At i = 977 the
    // sum is 12701 + 1 = 12702, stored as 158 where the plain cycle would give 157, so a block
    // that is repeated or misplaced changes the content.
    for (int i = 0; i < 180000; ++i) content.push_back(static_cast<char>(i * 13 + i / 977));
    source_ = dir_.Write("pc/source.bin", content);
    instance_ = std::make_unique<qdx::LibraryInstance>(callbacks_);
  }

  // The peer's commands: a whole file onto the terminal and back, and its length.
  std::vector<std::string> Drive(const std::string& linkOption, const std::string& value) {
    return {QDX_PEER, "drive", linkOption, value, "--wait", "20", "--timeout", "20",
            "put", source_.string(), "\\in\\copy.bin",
            "get", "\\in\\copy.bin", (dir_ / "pc" / "back.bin").string(),
            "len", "\\in\\copy.bin"};
  }
  void ExpectTransferred(Child& peer) {
    // Waiting comes first: the copies are complete and peer.out holds the length printed by the
    // last command only once the peer has ended.
    EXPECT_EQ(peer.Wait(), 0) << peer.err;
    EXPECT_EQ(ReadFile(dir_ / "terminal" / "in" / "copy.bin"), ReadFile(source_));
    EXPECT_EQ(ReadFile(dir_ / "pc" / "back.bin"), ReadFile(source_));
    EXPECT_NE(peer.out.find("180000"), std::string::npos) << peer.out;
  }

  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv root_;
  ce::testing::ScopedEnv medium_;
  std::filesystem::path source_;
  qdx::HostCallbacks callbacks_;
  std::unique_ptr<qdx::LibraryInstance> instance_;
};

TEST_F(PeerLinks, DriveOverASerialLine) {
  // The folder must be there before the peer starts, since its first command writes \in\copy.bin.
  std::filesystem::create_directories(dir_ / "terminal" / "in");
  Child peer(Drive("--serial", "pty"));
  // WaitForLine hands back what the parentheses capture, here the path of the pseudo-terminal, and
  // an empty string stands for a line that did not come.
  std::string device = peer.WaitForLine(std::regex("serial line at (\\S+)\\n"));
  ASSERT_FALSE(device.empty()) << peer.err;
  // Port number 2 below is led to the peer's pseudo-terminal through CE_COM2, so the variable has
  // to be set before the port is selected and stay set while the server runs.
  ce::testing::ScopedEnv com("CE_COM2", device);
  ASSERT_EQ(instance_->SetPortNum(QDX_TRANSPORT_SERIAL, 2), 1);
  instance_->SetConnectTimeout(20000);
  // The server runs on this thread and returns when the session is over. The peer is a separate
  // process, so the two can talk while this call blocks.
  EXPECT_EQ(instance_->ServerQDX(), 1);
  ExpectTransferred(peer);
}

TEST_F(PeerLinks, DriveInInfraredRange) {
  std::filesystem::create_directories(dir_ / "terminal" / "in");
  Child peer(Drive("--infrared", "0A0B0C0D"));
  // Nothing in this line needs extracting. The parentheses capture the whole phrase so that a
  // match gives a non-empty result.
  ASSERT_FALSE(peer.WaitForLine(std::regex("(in infrared range as 0A0B0C0D)")).empty()) << peer.err;
  ASSERT_EQ(instance_->SetPortNum(QDX_TRANSPORT_INFRARED, 1), 1);
  // The cast is unchecked and holds only because SetPortNum has just selected the infrared
  // transport. The empty function takes the place of the transport's pauses, so none of them costs
  // time here.
  static_cast<qdx::InfraredTransport*>(instance_->Selected())->SetPause([](uint32_t) {});
  instance_->SetConnectTimeout(20000);
  EXPECT_EQ(instance_->ServerQDX(), 1);
  ExpectTransferred(peer);
  // A peer in range is an entry named after its address in the CE_IRDA_DIR folder, and that entry
  // has to be gone once the peer has ended.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "irda" / "0A0B0C0D")) << "the peer stayed in range";
}

// Both tools as a user runs them on a serial line: qdx-host answering on the pseudo-terminal
// that qdx-peer made, and in the infrared range qdx-peer came into.
TEST_F(PeerLinks, HostServesOnTheSerialLineThePeerMade) {
  std::filesystem::create_directories(dir_ / "terminal" / "in");
  Child peer(Drive("--serial", "pty"));
  std::string device = peer.WaitForLine(std::regex("serial line at (\\S+)\\n"));
  ASSERT_FALSE(device.empty()) << peer.err;
  Child host({QDX_HOST, "serve", "--serial", device, "--root", (dir_ / "terminal").string(),
              "--timeout", "20000", "--library", QDX_CE_LIBRARY});
  EXPECT_EQ(host.Wait(), 0) << host.err;
  // The comparison is exact, so a successful session prints the waiting line and nothing else on
  // stderr. A device given by its path is shown as COM1.
  EXPECT_EQ(host.err, "qdx-host: waiting for the PC peer on COM1 (" + device + ") ... (Ctrl+C to stop)\n");
  ExpectTransferred(peer);
}

TEST_F(PeerLinks, HostServesInTheInfraredRangeThePeerCameInto) {
  std::filesystem::create_directories(dir_ / "terminal" / "in");
  Child peer(Drive("--infrared", "0A0B0C0F"));
  ASSERT_FALSE(peer.WaitForLine(std::regex("(in infrared range as 0A0B0C0F)")).empty()) << peer.err;
  Child host({QDX_HOST, "serve", "--infrared", "--root", (dir_ / "terminal").string(),
              "--timeout", "20000", "--library", QDX_CE_LIBRARY});
  EXPECT_EQ(host.Wait(), 0) << host.err;
  ExpectTransferred(peer);
}

// A serial port that is missing is named with its device; a line where no peer speaks ends
// with the timeout. COM3 reaches its device through CE_COM3.
TEST_F(PeerLinks, HostSaysWhyNoSerialConnectionWasMade) {
  // The pseudo-terminal stays open for the whole test but nothing is written to it. Opening COM3
  // therefore succeeds and the 300 ms timeout is what ends the host.
  ce::testing::PtyPair silent;
  ce::testing::ScopedEnv com3("CE_COM3", silent.path());
  const std::string missing = (dir_ / "no-such-tty").string();
  struct Case {
    std::string port;
    std::string said;
  } cases[] = {
      {missing, "qdx-host: COM1: " + missing + ": No such file or directory\n"},
      {"COM3", "qdx-host: waiting for the PC peer on COM3 (" + silent.path() + ") ... (Ctrl+C to stop)\n"
               "qdx-host: no connection on COM3 (" + silent.path() +
                   ") was made: the peer sent nothing within 300 ms\n"},
  };
  // Both cases end with status 1, but the missing device fails before the waiting line is printed,
  // while the silent one prints it and then names the cause.
  for (const Case& c : cases) {
    Child host({QDX_HOST, "serve", "--serial", c.port, "--timeout", "300", "--library", QDX_CE_LIBRARY});
    EXPECT_EQ(host.Wait(), 1);
    EXPECT_EQ(host.err, c.said);
  }
}

// qdx-host answering over the library's Bluetooth transport, its operations reaching the peer
// through the settings file's TCP address (this machine has no adapter).
TEST_F(PeerLinks, HostServesOverBluetoothToThePeerItsSettingsName) {
  std::filesystem::create_directories(dir_ / "terminal" / "in");
  // Port 0 lets the system choose a free port. The peer has to print it before the settings file
  // can be written, and the host reads that file, so the three steps cannot change places.
  Child peer(Drive("--listen", "127.0.0.1:0"));
  std::string port = peer.WaitForLine(std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
  ASSERT_FALSE(port.empty()) << peer.err;
  // The host is given the terminal path \bt\peer.bin, which under --root is this file in the
  // terminal folder.
  dir_.Write("terminal/bt/peer.bin", "tcp 127.0.0.1:" + port + "\n");
  Child host({QDX_HOST, "serve", "--bt-file", "\\bt\\peer.bin", "--pin", "2468", "--root",
              (dir_ / "terminal").string(), "--library", QDX_CE_LIBRARY});
  EXPECT_EQ(host.Wait(), 0) << host.err;
  ExpectTransferred(peer);

  // A settings file that names nobody: the library's Open fails, nothing is served.
  dir_.Write("terminal/bt/none.bin", "nothing here\n");
  Child refused({QDX_HOST, "serve", "--bt-file", "\\bt\\none.bin", "--root",
                 (dir_ / "terminal").string(), "--library", QDX_CE_LIBRARY});
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_NE(refused.err.find("names no peer"), std::string::npos) << refused.err;

  // A peer that takes the connection and leaves without "Disconnect": a failure, said.
  ce::TcpListener listener = ce::ListenOnLoopback(0, 1);
  ASSERT_TRUE(listener.fd.valid());
  dir_.Write("terminal/bt/leaver.bin", "tcp 127.0.0.1:" + std::to_string(listener.port()) + "\n");
  Child left({QDX_HOST, "serve", "--bt-file", "\\bt\\leaver.bin", "--root", (dir_ / "terminal").string(),
              "--library", QDX_CE_LIBRARY});
  // Waiting in poll with a limit turns a host that never connects into a failed assertion, where a
  // bare accept would block the test for good.
  pollfd incoming{listener.fd.get(), POLLIN, 0};
  ASSERT_EQ(poll(&incoming, 1, 20000), 1) << left.err;
  // The accepted connection is closed at once, before a single request is sent, which is the early
  // departure the host has to report.
  ce::UniqueFd(accept(listener.fd.get(), nullptr, nullptr)).reset();
  EXPECT_EQ(left.Wait(), 1) << left.err;
  EXPECT_NE(left.err.find("the link to the Bluetooth peer in \\bt\\leaver.bin ended between requests "
                          "without \"Disconnect\""),
            std::string::npos)
      << left.err;
}

TEST_F(PeerLinks, HostSelectsADevice) {
  // The finished child is returned so that its output can be read afterwards. Its exit status is
  // not looked at: the text and the settings file decide.
  auto select = [&](const std::string& device) {
    auto child = std::make_unique<Child>(std::vector<std::string>{
        QDX_HOST, "select-bt", "--bt-device", device, "--root", (dir_ / "terminal").string(),
        "--library", QDX_CE_LIBRARY});
    child->Wait();
    return child;
  };
  auto first = select("tcp 127.0.0.1:2000");
  EXPECT_NE(first->out.find("Connection is configured."), std::string::npos) << first->err;
  EXPECT_EQ(ReadFile(dir_ / "terminal" / "qdx_bt.bin"), "tcp 127.0.0.1:2000\n");
  // Configured already: the question is asked, and with no "y" the selection stops.
  auto again = select("tcp 127.0.0.1:3000");
  EXPECT_NE(again->err.find("Connection is already configured. Continue?"), std::string::npos);
  EXPECT_NE(again->err.find("no device selection was made"), std::string::npos) << again->err;
  // The file still names port 2000, so the stopped selection left the first choice in place.
  EXPECT_EQ(ReadFile(dir_ / "terminal" / "qdx_bt.bin"), "tcp 127.0.0.1:2000\n");
}

// The terminal asking: the library's client over the infrared medium to `qdx-peer serve`.
TEST_F(PeerLinks, ServeAnswersATerminalAskingInInfraredRange) {
  std::filesystem::create_directories(dir_ / "pc");
  std::filesystem::copy_file(source_, dir_ / "terminal" / "src.bin");
  Child peer({QDX_PEER, "serve", "--root", (dir_ / "pc").string(), "--infrared", "0A0B0C0E",
              "--once", "--wait", "30"});
  ASSERT_FALSE(peer.WaitForLine(std::regex("(in infrared range as 0A0B0C0E)")).empty()) << peer.err;

  // The exported C functions are called here in place of the fixture's instance. RTLD_LOCAL keeps
  // the loaded library's symbols from being used to resolve those of libraries loaded later.
  void* library = dlopen(QDX_CE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // dlsym yields untyped addresses, so each cast has to repeat the exported signature exactly; the
  // compiler cannot check it. One assertion below tests all seven for null before the first call.
  auto setPortNum = reinterpret_cast<int32_t (*)(int32_t, uint32_t)>(dlsym(library, "SetPortNum"));
  auto connect = reinterpret_cast<int32_t (*)()>(dlsym(library, "ClientConnect"));
  auto wait = reinterpret_cast<int32_t (*)(uint32_t)>(dlsym(library, "WaitConnect"));
  auto version = reinterpret_cast<int32_t (*)(int32_t*)>(dlsym(library, "RemGetServerVersion"));
  using Transfer = int32_t (*)(const char*, const char*);
  auto toPeer = reinterpret_cast<Transfer>(dlsym(library, "WriteFileToTerminal"));
  auto fromPeer = reinterpret_cast<Transfer>(dlsym(library, "ReadFileFromTerminal"));
  auto disconnect = reinterpret_cast<int32_t (*)()>(dlsym(library, "ClientDisconnect"));
  ASSERT_TRUE(setPortNum && connect && wait && version && toPeer && fromPeer && disconnect);

  ASSERT_EQ(setPortNum(0, 1), 1);
  ASSERT_EQ(connect(), 1);
  // ClientConnect returning 1 does not yet mean a link, so WaitConnect gives it up to 15000 ms
  // before requests are made.
  ASSERT_EQ(wait(15000), 1) << peer.err;
  int32_t v = 0;
  EXPECT_EQ(version(&v), 1);
  EXPECT_NE(v, 0);
  // The two transfers take their arguments source first: the terminal's file and then the peer's
  // here, the peer's and then the terminal's in the next call.
  EXPECT_EQ(toPeer("\\src.bin", "copy.bin"), 1);
  EXPECT_EQ(fromPeer("copy.bin", "\\back.bin"), 1);
  // The peer was started with --once, so ending this connection is what lets it exit and peer.Wait
  // return.
  EXPECT_EQ(disconnect(), 1);
  dlclose(library);
  EXPECT_EQ(peer.Wait(), 0) << peer.err;
  const std::string sent = ReadFile(source_);
  EXPECT_EQ(ReadFile(dir_ / "pc" / "copy.bin"), sent);
  EXPECT_EQ(ReadFile(dir_ / "terminal" / "back.bin"), sent);
}

TEST_F(PeerLinks, RefusesBadLinkChoices) {
  // Status 64 marks a command line that is refused as such, and 1 a well-formed one whose device
  // cannot be opened.
  struct Case {
    std::vector<std::string> argv;
    int status;
    const char* says;
  } cases[] = {
      {{QDX_PEER, "drive", "--serial", "pty", "--infrared", "01020304", "version"}, 64,
       "alternatives"},
      {{QDX_PEER, "drive", "--infrared", "xyz", "version"}, 64, "8 hex digits"},
      {{QDX_PEER, "drive", "--serial", (dir_ / "none").string(), "version"}, 1, "cannot open"},
  };
  for (Case& c : cases) {
    Child peer(c.argv);
    EXPECT_EQ(peer.Wait(), c.status) << c.says;
    EXPECT_NE(peer.err.find(c.says), std::string::npos) << peer.err;
  }
}

}  // namespace
