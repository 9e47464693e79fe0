// librapi against a real ce-terminal plugged into a link manager of the test's own.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "ce/descriptor_io.h"
#include "ce/pty_pair.h"
#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "rapi/rapi.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
using ce::testing::ScopedEnv;
using ce::testing::TempDir;

// Drives librapi's calls through a link manager to a spawned terminal and compares return values,
// error codes, log lines and the files under the test's root. The usual path is Start, Connect,
// some Ce calls and CeRapiUninit, with the fixture's TearDown ending what is left. The library
// learns the manager's socket and the device's name from environment variables, so these must be
// set before Connect; ScopedEnv holds them for one test or one table row. One test puts a
// hand-written manager in place of the real one to fix the exact bytes and their timing, and a few
// need no session at all.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a console shows until `text`, or until nothing more comes.
std::string ReadUntil(int fd, std::string_view text) {
  std::string shown;
  char chunk[4096];
  // The search runs over everything gathered so far, so a text split between two reads is still
  // found. Whatever arrived behind it in the same chunk is returned as well.
  while (shown.find(text) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The five seconds are for each silence, not for the whole wait. Giving up returns what was
    // shown, and the caller's own check on the text then reports the failure.
    if (poll(&p, 1, 5000) != 1) break;
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    shown.append(chunk, static_cast<size_t>(n));
  }
  return shown;
}

// Starts an attempt and waits for its event; the attempt's result code, or 1 on time-out.
int32_t Connect(int timeoutMs) {
  RapiInit init{sizeof(RapiInit), 0, 0};
  int32_t rc = CeRapiInitEx(&init);
  // A refusal at the call itself leaves no event to wait for.
  if (rc < 0) return rc;
  pollfd p{static_cast<int>(init.heRapiInit), POLLIN, 0};
  // The attempt is still running after a time-out, and the caller has to end it with CeRapiUninit.
  // The 1 cannot be mistaken for an outcome tested here, as success is 0 and a failure is
  // negative.
  if (poll(&p, 1, timeoutMs) != 1) return 1;
  uint64_t count = 0;
  if (read(p.fd, &count, sizeof count) != sizeof count) return 1;
  // Read only after the event has fired, since the library fills in the result while the attempt
  // runs.
  return init.hrRapiInit;
}

class TerminalLinkTest : public rapi::testing::TerminalFixture {
 protected:
  // Hides the fixture's Start, which would also connect and insist on success. Here the terminal
  // is only plugged in, and each test calls Connect itself with its own time-out and expected
  // result.
  void Start(std::vector<std::string> extra = {}) { StartTerminal(std::move(extra)); }
};

TEST_F(TerminalLinkTest, ConnectsAnswersMetricsAndStopsCleanly) {
  Start();
  ASSERT_EQ(Connect(5000), 0);
  EXPECT_NE(CeGetSystemMetrics(4), 0);
  EXPECT_EQ(CeRapiUninit(), 0);
  // The terminal is still running at this point, so the zero comes from the missing session.
  EXPECT_EQ(CeGetSystemMetrics(4), 0) << "no call after the connection ended";
  EXPECT_TRUE(terminal->Stop());
}

// A window polls the terminal several times a second: a person at the console sees the session
// lines only when asked for; a log keeps them unless told not to.
TEST_F(TerminalLinkTest, SessionLinesOnAConsoleOnlyWhenAskedFor) {
  // The command line wins over the variable: row three passes --verbose with "0" and still expects
  // the lines. Rows four and six show the variable overriding the default in each direction, on
  // for a console and off for a log.
  struct Case {
    bool console;
    std::vector<std::string> args;
    const char* variable;  // CE_TERMINAL_VERBOSE, "" for unset
    bool lines;
  } cases[] = {
      {true, {}, "", false},       {true, {"-v"}, "", true},  {true, {"--verbose"}, "0", true},
      {true, {}, "1", true},       {false, {}, "", true},     {false, {}, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "console " << c.console << " " << ::testing::PrintToString(c.args)
                                      << " CE_TERMINAL_VERBOSE=" << c.variable);
    // Set before Plug, because the spawned terminal takes its environment from this process at its
    // start.
    ScopedEnv variable("CE_TERMINAL_VERBOSE", c.variable);
    ce::testing::PtyPair console;
    // Held open here too: a console whose last writer closes is hung up, and what it had not
    // handed to the reader yet may go with it.
    ce::UniqueFd consoleHeld(open(console.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(consoleHeld.valid());
    fs::path log = c.console ? fs::path(console.path()) : dir / ("terminal-" + std::to_string(&c - cases) + ".log");
    std::vector<std::string> args = c.args;
    // The first row needs Start for the manager and its socket variable; the terminal that comes
    // with it is stopped at once. In later rows the stop meets the previous row's terminal.
    if (!rig) Start();
    terminal->Stop();
    const std::string name = "console" + std::to_string(&c - cases);
    // Each row has a device name of its own, console0 to console5, so Connect reaches the terminal
    // plugged in below and not an earlier one.
    ScopedEnv chosen(rapi::kRapiDeviceVariable, name);
    terminal = &rig->Plug(root, name, args, "connected", log);
    ASSERT_EQ(Connect(5000), 0);
    EXPECT_EQ(CeRapiUninit(), 0);
    // The PC has its session before the terminal's session thread writes its line: a stop at
    // once could come first.
    std::string shown;
    if (c.lines && c.console) shown = ReadUntil(console.master(), "session 1 opened");
    if (c.lines && !c.console) {
      EXPECT_TRUE(terminal->WaitForLog("session 1 opened", std::chrono::seconds(10)));
    }
    EXPECT_TRUE(terminal->Stop());
    // Reading from the console's master takes the text away, so the rest is appended to what was
    // read before the stop. A log file is read whole instead.
    shown += c.console ? ReadUntil(console.master(), "ce-terminal: stopped") : Read(log);
    EXPECT_NE(shown.find("ce-terminal: serving "), std::string::npos) << shown;
    EXPECT_NE(shown.find("ce-terminal: stopped"), std::string::npos) << shown;
    // Comparing with c.lines tests both directions: the lines must be there when wanted and absent
    // when not.
    EXPECT_EQ(shown.find("session 1 opened") != std::string::npos, c.lines) << shown;
    EXPECT_EQ(shown.find("session 1 closed") != std::string::npos, c.lines) << shown;
  }
}

// Zero is also what a call without a session returns, so the successful Connect is what gives this
// answer its meaning.
TEST_F(TerminalLinkTest, TerminalWithoutMetricsAnswersZero) {
  Start({"--no-metrics"});
  ASSERT_EQ(Connect(5000), 0);
  EXPECT_EQ(CeGetSystemMetrics(4), 0);
}

TEST_F(TerminalLinkTest, NoTerminalCompletesTheAttemptWithAFailure) {
  struct Case {
    const char* what;
    bool manager;
    const char* device;
    uint32_t reason;  // the manager's, by kind
  } cases[] = {{"no link manager", false, "", rapi::kErrorServiceNotActive},
               {"a manager without devices", true, "", rapi::kErrorDevNotExist},
               {"a device the manager does not hold", true, "Elsewhere", rapi::kErrorDevNotExist}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row runs without a manager and points at a socket nobody serves. The second row
    // makes the manager and the third uses it again.
    if (c.manager && !rig) rig = std::make_unique<rapi::testing::LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
    ScopedEnv at(rapi::kRapiLinkSocketVariable, c.manager ? rig->socketPath() : (dir / "nobody.sock").string());
    ScopedEnv selected(rapi::kRapiDeviceVariable, c.device);
    auto asked = std::chrono::steady_clock::now();
    // A time-out would return 1 and fail this check, so the attempt must have completed with a
    // failure of its own.
    EXPECT_LT(Connect(1000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(260)) << "told at once";
    // Asked before the next call, which replaces the reason with kErrorNotConnected.
    EXPECT_EQ(CeGetLastError(), c.reason);
    EXPECT_EQ(CeCreateFile(u"\\a.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0),
              rapi::kInvalidHandle);
    EXPECT_EQ(CeGetLastError(), rapi::kErrorNotConnected);
    CeRapiUninit();
  }
}

// The device names itself, so a name that holds one of the manager's phrases must not change
// the reason: the device's state decides it.
TEST_F(TerminalLinkTest, ARefusedDeviceIsReportedByItsStateWhateverItsName) {
  // The second row is named with the very text that is the state of a screen-locked device, yet it
  // is locked by password. Taking the reason from that text could give kErrorNotReady where
  // kErrorInvalidPassword is due.
  struct Case {
    const char* name;
    std::vector<std::string> lock;
    const char* state;
    uint32_t reason;
  } cases[] = {
      {"no link manager at here", {"--lock", "password", "--password", "pw"}, "locked*", rapi::kErrorInvalidPassword},
      {"unlock it on the device", {"--lock", "password", "--password", "pw"}, "locked*", rapi::kErrorInvalidPassword},
      {"no device \": locked: x", {"--lock", "screen"}, "unlock it on the device", rapi::kErrorNotReady},
      {"does not answer", {"--lock", "screen"}, "unlock it on the device", rapi::kErrorNotReady},
  };
  // Made by hand because Start would also plug in an unlocked terminal. The fixture's terminal
  // pointer stays null, so TearDown stops none and each row has to kill its own.
  rig = std::make_unique<rapi::testing::LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
  ScopedEnv at(rapi::kRapiLinkSocketVariable, rig->socketPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& refused = rig->Plug(root, c.name, c.lock, c.state);
    ScopedEnv named(rapi::kRapiDeviceVariable, c.name);
    EXPECT_LT(Connect(5000), 0);
    EXPECT_EQ(CeGetLastError(), c.reason);
    CeRapiUninit();
    refused.Kill();
  }
}

// Counts the entries of the process's descriptor folder under /proc. When a process counts itself,
// the descriptor that reads the folder is included, but it is so in both counts and the comparison
// holds.
size_t OpenDescriptors(pid_t pid) {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"),
                                           fs::directory_iterator()));
}

// Sessions opened and let go, by the program, by the device or both at once, and sessions
// refused, leave no descriptor behind in the program or in the manager.
TEST_F(TerminalLinkTest, SessionsOpenedAndDroppedLeaveNoDescriptors) {
  Start();
  // One full session comes before the first count, so that descriptors opened once and kept are
  // part of it and do not look like a leak.
  ASSERT_EQ(Connect(5000), 0);
  ASSERT_EQ(CeRapiUninit(), 0);
  ASSERT_TRUE(rig->manager().WaitForLog("session on \"T1\" handed", std::chrono::seconds(5)));
  const size_t ours = OpenDescriptors(getpid()), managers = OpenDescriptors(rig->manager().pid());
  // Twenty rounds make a leak plain: one descriptor lost per session would put the count 20 too
  // high.
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(Connect(5000), 0) << round;
    EXPECT_NE(CeGetSystemMetrics(4), 0);
    EXPECT_EQ(CeRapiUninit(), 0);
  }
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Connect(5000), 0) << round;
    terminal->Kill();
    // Cleared because the program was killed: StartTerminal would otherwise stop it, and TearDown
    // would expect a clean stop from it.
    terminal = nullptr;
    // Rounds 0 and 2 let a call discover the loss first; round 1 goes straight to CeRapiUninit.
    if (round % 2 == 0) {
      EXPECT_EQ(CeGetSystemMetrics(4), 0);
      EXPECT_EQ(CeGetLastError(), rapi::kErrorDeviceNotConnected);
    }
    CeRapiUninit();  // at once, as the manager ends the session, on the odd rounds
    // The counter still holds the killed terminal's number, T1 in the first round. StartTerminal
    // then raises it, so the three rounds end with T4 plugged in.
    ASSERT_TRUE(rig->WaitListed("T" + std::to_string(plugged), ""));
    StartTerminal();
  }
  for (int round = 0; round < 10; ++round) {
    ScopedEnv elsewhere(rapi::kRapiDeviceVariable, "Elsewhere");
    EXPECT_LT(Connect(5000), 0) << round;
    CeRapiUninit();
  }
  EXPECT_EQ(OpenDescriptors(getpid()), ours);
  // The manager lets go of a session as it learns the program did, which comes after our close.
  ce::Deadline settle = ce::Deadline::After(std::chrono::seconds(5));
  // The loop ends when the count has settled or five seconds have passed; the check below decides
  // in either case.
  while (OpenDescriptors(rig->manager().pid()) > managers + 1 && !settle.Passed())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(OpenDescriptors(rig->manager().pid()), managers + 1) << "the device's control connection only";
}

// A manager that answers OPEN with `answer` in one message, handing over `session` with it.
std::thread AnswerOnce(int listener, std::string answer, ce::UniqueFd session) {
  // The thread owns the answer and the session descriptor through the moves. The listener is a
  // plain number, so the caller must keep it open until it has joined the thread.
  return std::thread([listener, answer = std::move(answer), session = std::move(session)] {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    ce::UniqueFd client(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    char request[256];
    if (!client || recv(client.get(), request, sizeof request, 0) <= 0) return;
    iovec part{const_cast<char*>(answer.data()), answer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    const int fd = session.get();
    // SCM_RIGHTS gives the receiver a descriptor of its own, so the one held here still has to be
    // closed, which happens as the thread's captures are destroyed.
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    if (sendmsg(client.get(), &message, MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size())) return;
    pollfd closed{client.get(), POLLRDHUP, 0};
    // Returning earlier would close the manager's connection, and the library might then see a
    // hang-up on top of the ENDED line under test.
    poll(&closed, 1, 5000);  // until the library lets the session go
  });
}

// The device leaves as its session is handed over: the manager's ENDED comes in the same read
// as SESSION, and still tells the first call why it failed.
TEST_F(TerminalLinkTest, AnEndRightBehindTheSessionIsNotLost) {
  const std::string path = (dir / "quick.sock").string();
  ce::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening before the thread starts lets an early connect wait in the queue instead of being
  // refused.
  ASSERT_EQ(listen(listener.get(), 1), 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ce::UniqueFd ours(pair[0]);
  std::thread manager = AnswerOnce(listener.get(),
                                   "SESSION\tRAPI2\tQuick\t-\t127.0.0.1\nENDED\tdevice \"Quick\" left: unplugged\n",
                                   ce::UniqueFd(pair[1]));
  ScopedEnv at(rapi::kRapiLinkSocketVariable, path);
  // The attempt succeeds although ENDED is already there: the end counts against the first call,
  // not against the connecting.
  ASSERT_EQ(Connect(5000), 0);
  ours.reset();  // the device's end: gone
  EXPECT_EQ(CeGetSystemMetrics(4), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorDeviceNotConnected);
  // Must come before the join: the thread waits for the library to let go of its connection and
  // would otherwise sit out its five seconds.
  CeRapiUninit();
  manager.join();
}

// The manager tells the session why it ended: a call after the device left fails with the
// device gone, not with a link merely lost.
TEST_F(TerminalLinkTest, ADeviceThatLeavesEndsItsSessionWithThatReason) {
  Start();
  ASSERT_EQ(Connect(5000), 0);
  ASSERT_NE(CeGetSystemMetrics(4), 0);
  terminal->Kill();
  terminal = nullptr;  // gone, not stopped
  EXPECT_EQ(CeGetSystemMetrics(4), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorDeviceNotConnected);
  // Waited for, since the manager may write its line after the library has already failed the
  // call.
  EXPECT_TRUE(rig->manager().WaitForLog("session on \"T1\" ended: the device left", std::chrono::seconds(5)))
      << rig->manager().Log();
  CeRapiUninit();
}

TEST_F(TerminalLinkTest, MalformedRecordRefusesToStart) {
  // The first field has to hold sizeof(RapiInit), as Connect fills it. A wrong size is refused by
  // the return value, without an attempt or an event.
  RapiInit wrongSize{8, 0, 0};
  EXPECT_LT(CeRapiInitEx(&wrongSize), 0);
}

TEST_F(TerminalLinkTest, SlowTerminalAttemptIsEndedByUninit) {
  // Far longer than the test may take: only a cancelled attempt lets it end.
  Start({"--connect-delay", "60000"});
  EXPECT_EQ(Connect(100), 1) << "the event must not fire before the device opens the session";
  auto asked = std::chrono::steady_clock::now();
  CeRapiUninit();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2)) << "the attempt was cancelled";
  // The cancelled attempt must not leave a session behind.
  EXPECT_EQ(CeGetSystemMetrics(4), 0);
}

TEST_F(TerminalLinkTest, FilesAndFoldersBehaveAsOnTheTerminal) {
  fs::create_directories(root / "FlashDisk");
  Start();
  ASSERT_EQ(Connect(5000), 0);
  EXPECT_NE(CeCreateDirectory(u"\\FlashDisk\\Данные", nullptr), 0);
  EXPECT_EQ(CeCreateDirectory(u"\\FlashDisk\\Данные", nullptr), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorAlreadyExists);
  // The parent folder is missing and is not made on the way, which is told apart from a folder
  // that already exists.
  EXPECT_EQ(CeCreateDirectory(u"\\Storage Card\\Orvel", nullptr), 0) << "no such card";
  EXPECT_EQ(CeGetLastError(), rapi::kErrorPathNotFound);

  // Larger than one frame, so the write travels in pieces.
  std::string payload(150000, '\0');
  // As 7 is odd, the low byte of i * 7 takes all 256 values before it repeats, zeros and line ends
  // among them. Index 37 gives 259, which is stored as 3.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  const char16_t* path = u"\\FlashDisk\\Данные\\файл.bin";
  uint32_t h = CeCreateFile(path, rapi::kGenericRead | rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  ASSERT_NE(h, rapi::kInvalidHandle);
  uint32_t written = 0;
  EXPECT_NE(CeWriteFile(h, payload.data(), static_cast<uint32_t>(payload.size()), &written, nullptr), 0);
  // The count covers the whole payload, not the last piece sent.
  EXPECT_EQ(written, payload.size());
  EXPECT_NE(CeCloseHandle(h), 0);
  EXPECT_EQ(CeCloseHandle(h), 0) << "closed twice";
  EXPECT_EQ(Read(root / "FlashDisk/Данные/файл.bin"), payload);

  h = CeCreateFile(path, rapi::kGenericRead | rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  ASSERT_NE(h, rapi::kInvalidHandle);
  CeCloseHandle(h);
  EXPECT_EQ(fs::file_size(root / "FlashDisk/Данные/файл.bin"), 0u) << "created anew, truncated";
  // A write goes behind: its refusal is told by the next call on the handle at the latest.
  CeWriteFile(h, "x", 1, &written, nullptr);
  EXPECT_EQ(CeCloseHandle(h), 0) << "write to a closed handle";
  EXPECT_EQ(CeGetLastError(), rapi::kErrorInvalidHandle);

  EXPECT_NE(CeDeleteFile(path), 0);
  EXPECT_FALSE(fs::exists(root / "FlashDisk/Данные/файл.bin"));
  EXPECT_EQ(CeDeleteFile(path), 0);
  EXPECT_EQ(CeCreateFile(u"\\..\\..\\escape.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0) !=
                rapi::kInvalidHandle,
            true);
  EXPECT_TRUE(fs::exists(root / "escape.txt")) << "\"..\" stops at the terminal root";
}

TEST_F(TerminalLinkTest, ReadOnlyFlashDiskRefusesChanges) {
  struct Case {
    // Two ways to the same refusal: the terminal's option on a writable folder, and no option on a
    // folder whose own mode lacks the write bit.
    std::vector<std::string> options;
    mode_t mode;
  } cases[] = {{{"--flash-read-only"}, 0755}, {{}, 0555}};
  for (const Case& c : cases) {
    fs::create_directories(root / "FlashDisk/Orvel");
    chmod((root / "FlashDisk").c_str(), c.mode);
    Start(c.options);
    ASSERT_EQ(Connect(5000), 0);
    EXPECT_EQ(CeCreateDirectory(u"\\FlashDisk\\Orvel", nullptr), 0);
    EXPECT_EQ(CeCreateFile(u"\\FlashDisk\\Orvel\\test.txt", rapi::kGenericRead | rapi::kGenericWrite, 0, nullptr,
                           rapi::kCreateAlways, 0x80, 0),
              rapi::kInvalidHandle);
    EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
    EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel/test.txt"));
    EXPECT_NE(CeCreateDirectory(u"\\Orvel", nullptr), 0) << "the root stays writable";
    CeRapiUninit();
    // The write bit is given back so that the folder can be changed and removed again.
    chmod((root / "FlashDisk").c_str(), 0755);
    // Without this the second round's creation of \Orvel would fail because the folder exists.
    fs::remove_all(root / "Orvel");
  }
}

TEST_F(TerminalLinkTest, RegistrySurvivesARestartInAReadableFile) {
  Start();
  ASSERT_EQ(Connect(5000), 0);
  uint32_t key = 0, disposition = 0;
  ASSERT_EQ(CeRegCreateKeyEx(rapi::kHkeyCurrentUser, u"Software\\Microsoft\\Today\\Keys\\112", 0, u"String", 0, 0,
                             nullptr, &key, &disposition),
            0);
  EXPECT_NE(key, 0u);
  EXPECT_EQ(disposition, rapi::kRegCreatedNewKey);
  std::u16string open = u"\\FlashDisk\\Orvel\\Orvel.exe";
  // The length is in bytes and includes the ending zero: five characters and the zero, two bytes
  // each, make 12.
  EXPECT_EQ(CeRegSetValueEx(key, u"Default", 0, rapi::kRegSz, reinterpret_cast<const uint8_t*>(u"Orvel"), 12), 0);
  EXPECT_EQ(CeRegSetValueEx(key, u"Open", 0, rapi::kRegSz, reinterpret_cast<const uint8_t*>(open.c_str()),
                            static_cast<uint32_t>((open.size() + 1) * 2)),
            0);
  EXPECT_EQ(CeRegCloseKey(key), 0);
  EXPECT_NE(CeRegCloseKey(key), 0);
  CeRapiUninit();
  // Stopped before the file is read, so that nothing can change it during the comparison.
  ASSERT_TRUE(terminal->Stop());

  std::string file = Read(root / "ce-terminal.registry");
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Today\\Keys\\112]\n"
                      "Default\tsz\tOrvel\n"
                      "Open\tsz\t\\FlashDisk\\Orvel\\Orvel.exe\n"),
            std::string::npos)
      << file;

  Start();
  ASSERT_EQ(Connect(5000), 0);
  uint32_t found = 0;
  // Names match whatever their case. Today was never created by itself, only as a step on the way
  // to Keys\112, and it must still open after the restart.
  EXPECT_EQ(CeRegOpenKeyEx(rapi::kHkeyCurrentUser, u"software\\microsoft\\TODAY", 0, 0, &found), 0);
  EXPECT_NE(found, 0u);
  CeRegCloseKey(found);
  EXPECT_NE(CeRegOpenKeyEx(rapi::kHkeyCurrentUser, u"Software\\Nothing", 0, 0, &found), 0);
  // The variable held a handle from the earlier open, so the failed call must have set it to zero.
  EXPECT_EQ(found, 0u);
  EXPECT_EQ(CeRegCreateKeyEx(rapi::kHkeyCurrentUser, u"Software\\Microsoft\\Today\\Keys\\112", 0, u"String", 0, 0,
                             nullptr, &key, &disposition),
            0);
  // Creating a key that is there opens it, and this disposition shows that it came back from the
  // file.
  EXPECT_EQ(disposition, rapi::kRegOpenedExistingKey);
}

// Run in the test's own folder: a refused invocation makes nothing there.
TEST_F(TerminalLinkTest, CommandLine) {
  // The shell first changes into the root, so "--root ." names it and a stray file would turn up
  // there. A shell that did not exit normally gives -1, which matches no expected code.
  auto run = [&](const std::string& args) {
    std::string command = "cd '" + root.string() + "' && " + CE_TERMINAL_PATH + " " + args + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(run(""), 64) << "no root";
  EXPECT_EQ(run("--root"), 64);
  // The arguments are well formed and only the folder is missing, hence 1 and not the 64 given for
  // a bad command line.
  EXPECT_EQ(run("--root /nonexistent/folder"), 1);
  EXPECT_EQ(run("--root . --manager nowhere"), 64);
  EXPECT_EQ(run("--root . --listen 127.0.0.1:0"), 64) << "the former framing is gone";
  EXPECT_EQ(run("--root . --lock screen --older"), 64);
  EXPECT_EQ(run("--root . --lock password"), 64) << "no password";
  EXPECT_EQ(run("--root . --os five"), 64);
  EXPECT_EQ(run("--root . --connect-delay soon"), 64);
  EXPECT_EQ(run("--root . --bogus"), 64);
  EXPECT_TRUE(fs::is_empty(root)) << "made before its arguments were checked";
}

TEST_F(TerminalLinkTest, UnreadableRegistryFileStopsTheTerminal) {
  std::ofstream(root / "ce-terminal.registry") << "[HKEY_CURRENT_USER\\X]\nbroken line\n";
  // The exception leaves StartTerminal before the terminal pointer is assigned, so TearDown finds
  // none to stop.
  EXPECT_THROW(Start(), std::runtime_error);
}

TEST_F(TerminalLinkTest, ShortcutsAndProcesses) {
  fs::create_directories(root / "Orvel");
  std::ofstream(root / "Orvel/Orvel.exe") << "MZ";
  Start();
  ASSERT_EQ(Connect(5000), 0);
  EXPECT_NE(CeSHCreateShortcut(u"\\Windows\\Desktop\\Orvel.lnk", u"\\Orvel\\Orvel.exe"), 0);
  // The number is the length of the quoted target: \Orvel\Orvel.exe has 16 characters and the two
  // quotes make 18.
  EXPECT_EQ(Read(root / "Windows/Desktop/Orvel.lnk"), "18#\"\\Orvel\\Orvel.exe\"");
  EXPECT_EQ(CeSHCreateShortcut(u"\\Nowhere\\Orvel.lnk", u"\\Orvel\\Orvel.exe"), 0);

  RapiProcessInformation info{};
  EXPECT_EQ(CeCreateProcess(u"\\Orvel\\Missing.exe", nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info),
            0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorFileNotFound);
  // A refused start leaves no trace, not even an empty log.
  EXPECT_FALSE(fs::exists(root / "ce-terminal.processes"));
  EXPECT_EQ(CeCreateProcess(u"\\Orvel", nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info), 0)
      << "a folder is no program";
  ASSERT_NE(CeCreateProcess(u"\\Orvel\\Orvel.exe", nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info),
            0);
  EXPECT_NE(info.dwProcessId, 0u);
  // The process and its thread have separate handles, and each is closed by itself.
  EXPECT_NE(CeCloseHandle(info.hProcess), 0);
  EXPECT_NE(CeCloseHandle(info.hThread), 0);
  // One line for the one start that succeeded; the missing program and the folder added nothing.
  EXPECT_EQ(Read(root / "ce-terminal.processes"), "\\Orvel\\Orvel.exe\n");
}

}  // namespace
