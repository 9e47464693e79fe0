// ce-terminal as a device plugged into the PC's link manager: the handshake in both styles and
// every lock case, and the calls it serves on the real wire in both dialects.

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "rapi/link_rig.h"
#include "rapi/rapi.h"
#include "rapi/wire_client.h"

namespace rapi {
namespace {

namespace fs = std::filesystem;
using testing::LinkRig;
using testing::WireClient;
using wire::Dialect;

// A file that cannot be opened reads as an empty string, so a comparison with the expected content
// fails instead of throwing.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every text but "RAPI2" gives Rapi1, so the tests also compare the dialect's text itself with the
// one they expect.
Dialect DialectOf(const std::string& text) { return text == "RAPI2" ? Dialect::Rapi2 : Dialect::Rapi1; }

// Shared ground of the tests here: a temporary directory, the device's root inside it and a link
// manager the device is plugged into. A test calls Rig() first, with the manager's options, since
// the pointer is null until then.
class TerminalDeviceTest : public ::testing::Test {
 protected:
  // The calls under test make files and folders below \FlashDisk, so the folder is there before
  // the device starts.
  void SetUp() override { fs::create_directories(root / "FlashDisk"); }
  // Builds a new rig in place of any earlier one; the reference returned holds until the next call
  // or the end of the test.
  LinkRig& Rig(std::vector<std::string> managerExtra = {}) {
    rig = std::make_unique<LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path(), std::move(managerExtra));
    return *rig;
  }
  // A password file only its owner reads, as the manager demands.
  std::string PasswordFile(const std::string& password) {
    // The unnamed stream closes at the end of its statement, so the password is on disk before the
    // permissions are set and the path is handed on.
    fs::path file = dir / "password";
    std::ofstream(file) << password << "\n";
    // These two permissions replace whatever the umask left, so neither the group nor others keep
    // any.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file.string();
  }

  // The order of these members matters: they are destroyed from the last to the first, so the rig
  // goes while the directory it works in still exists.
  ce::testing::TempDir dir;
  fs::path root = dir / "terminal";
  std::unique_ptr<LinkRig> rig;
};

// ---- The handshake, per style and lock case, end to end.

struct Plugging {
  // Ends up in the test's name through the generator at each INSTANTIATE_TEST_SUITE_P, so it must
  // be unique in its list and made of letters, digits or underscores only.
  const char* name;
  std::vector<std::string> extra;  // ce-terminal's options
  // The text the manager reports for the device and its sessions, "RAPI1" or "RAPI2".
  const char* dialect;
};

class TerminalHandshakeTest : public TerminalDeviceTest, public ::testing::WithParamInterface<Plugging> {};

// Follows one device from plugging to its first served call. The options in the parameter decide
// the way there: a password lock gives the same password to both sides, a screen lock adds the
// unlocking step, and the rest connect directly.
TEST_P(TerminalHandshakeTest, PluggedDeviceIsListedAndServesASession) {
  const Plugging& p = GetParam();
  std::vector<std::string> extra = p.extra;
  // Looks for a whole option equal to the word, so {"--older", "--lock", "password"} gives
  // password true and screen false. "--password" itself would not match.
  bool password = std::find(extra.begin(), extra.end(), "password") != extra.end();
  bool screen = std::find(extra.begin(), extra.end(), "screen") != extra.end();
  // The manager gets a password file only when the device is locked by one. The password has a
  // space and Cyrillic letters, so it must come through the file and the command line as the same
  // bytes.
  LinkRig& r = Rig(password ? std::vector<std::string>{"--password-file", PasswordFile("s3cret ключ")}
                            : std::vector<std::string>{});
  // Must be the same text as in the password file above, or the device stays locked.
  if (password) extra.insert(extra.end(), {"--password", "s3cret ключ"});
  auto& terminal = r.Plug(root, "Склад-7", extra, screen ? "unlock it on the device" : "connected");
  if (screen) {
    // Nothing is served until the user unlocks it.
    std::string why;
    EXPECT_FALSE(r.Open("", &why).socket) << why;
    // Stands for the user unlocking the device. The signal returns at once, so the test waits for
    // the new state to be listed before it opens a session.
    terminal.Signal(SIGUSR1);
    ASSERT_TRUE(r.WaitListed("Склад-7", "connected")) << r.manager().Log();
  }
  auto listed = r.Devices();
  ASSERT_EQ(listed.size(), 1u);
  // The dialect is checked twice, here as listed and below as the opened session reports it, since
  // the client is built from the latter.
  EXPECT_EQ(listed[0].dialect, p.dialect);
  std::string why;
  link::ClientSession session = r.Open("Склад-7", &why);
  ASSERT_TRUE(session.socket) << why << r.manager().Log();
  EXPECT_EQ(session.dialect, p.dialect);
  // The client only borrows the descriptor. It is declared after the session and so goes before
  // it.
  WireClient client(session.socket.get(), DialectOf(session.dialect));
  wire::ResultAnswer a;
  ASSERT_TRUE(client.Call(wire::CreateDirectoryRequest{u"\\FlashDisk\\Orvel"}, &a).ok());
  EXPECT_EQ(a.result, 1u);
  // Looks at the host's file system too, so an answer of success without the folder made would
  // fail.
  EXPECT_TRUE(fs::is_directory(root / "FlashDisk" / "Orvel"));
}

// Options alone choose the dialect: RAPI2 by default, RAPI1 with "--os 5.0" or with "--older". The
// lock kinds are spread over both styles of handshake.
INSTANTIATE_TEST_SUITE_P(
    StylesAndLocks, TerminalHandshakeTest,
    ::testing::Values(Plugging{"Wm5Unlocked", {}, "RAPI2"}, Plugging{"Wm5UnlockOnScreen", {"--lock", "screen"}, "RAPI2"},
                      Plugging{"Wm5Password", {"--lock", "password"}, "RAPI2"},
                      Plugging{"Wm5Ce50SpeaksRapi1", {"--os", "5.0"}, "RAPI1"},
                      Plugging{"OlderUnlocked", {"--older"}, "RAPI1"},
                      Plugging{"OlderPassword", {"--older", "--lock", "password"}, "RAPI1"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The two sides hold different passwords, so the device stays listed as locked and opening a
// session fails with that reason. The log is searched for plain substrings, so no message of the
// manager may contain the words "wrong" or "right" for any other purpose.
TEST_F(TerminalDeviceTest, WrongPasswordLeavesTheDeviceLockedAndServesNothing) {
  LinkRig& r = Rig({"--password-file", PasswordFile("right")});
  r.Plug(root, "T1", {"--lock", "password", "--password", "wrong"}, "locked:*");
  std::string why;
  EXPECT_FALSE(r.Open("T1", &why).socket);
  EXPECT_NE(why.find("locked"), std::string::npos) << why;
  EXPECT_EQ(r.manager().Log().find("wrong"), std::string::npos) << "no password in the log";
  EXPECT_EQ(r.manager().Log().find("right"), std::string::npos) << "no password in the log";
}

// ---- The calls, in both dialects.

class TerminalCallsTest : public TerminalDeviceTest, public ::testing::WithParamInterface<Plugging> {
 protected:
  // The base's part comes first, as the device is started on the folder it makes. A fatal failure
  // in here keeps the test body from running, so the tests use the client without checking it.
  void SetUp() override {
    TerminalDeviceTest::SetUp();
    Rig().Plug(root, "T", GetParam().extra);
    std::string why;
    session = rig->Open("", &why);
    ASSERT_TRUE(session.socket) << why;
    ASSERT_EQ(session.dialect, GetParam().dialect);
    client = std::make_unique<WireClient>(session.socket.get(), DialectOf(session.dialect));
  }
  // For calls answered by a result and a last error alone. A failed exchange is recorded but does
  // not stop the test.
  template <class Request>
  wire::ResultAnswer Result(const Request& request) {
    // Neither field starts as a value the tests expect, so an answer that was not filled in cannot
    // pass for 0 or 1.
    wire::ResultAnswer a{0xdead, 0xdead};
    EXPECT_TRUE(client->Call(request, &a).ok());
    return a;
  }
  // Creates or replaces the file, writes all of it with one call and closes it, so that later
  // steps can open, move or delete the path. It checks each step itself, the count written
  // included: "hello, terminal" must give 15.
  uint32_t WriteNewFile(const std::u16string& path, const std::string& content) {
    wire::ResultAnswer opened = Result(wire::CreateFileRequest{path, kGenericWrite, 0, kCreateAlways, 0, 0});
    EXPECT_NE(opened.result, kInvalidHandle) << opened.lastError;
    wire::WriteFileAnswer wrote;
    std::vector<uint8_t> bytes(content.begin(), content.end());
    EXPECT_TRUE(client->Call(wire::WriteFileRequest{opened.result, bytes}, &wrote).ok());
    EXPECT_EQ(wrote.written, bytes.size());
    EXPECT_EQ(Result(wire::CloseHandleRequest{opened.result}).result, 1u);
    return opened.result;
  }

  // Owns the socket the client below uses. Both go before the base's rig, so the session is closed
  // while the manager still runs.
  link::ClientSession session;
  std::unique_ptr<WireClient> client;
};

// Names keep the case they were created with, and are found in any other, Cyrillic letters
// included. The host checks use the case of the first creation, which is what must be on disk.
TEST_P(TerminalCallsTest, FilesAndFoldersWithNamesInAnyCase) {
  ASSERT_EQ(Result(wire::CreateDirectoryRequest{u"\\FlashDisk\\Orvel"}).result, 1u);
  // The same folder in another case is the one that exists, not a second one beside it.
  EXPECT_EQ(Result(wire::CreateDirectoryRequest{u"\\FLASHDISK\\orvel"}).lastError, kErrorAlreadyExists);
  WriteNewFile(u"\\flashdisk\\ORVEL\\Данные.txt", "hello, terminal");
  EXPECT_EQ(ReadAll(root / "FlashDisk" / "Orvel" / "Данные.txt"), "hello, terminal");

  EXPECT_EQ(Result(wire::GetFileAttributesRequest{u"\\FlashDisk\\Orvel"}).result, kFileAttributeDirectory);
  EXPECT_EQ(Result(wire::GetFileAttributesRequest{u"\\FlashDisk\\Orvel\\данные.TXT"}).result, kFileAttributeArchive);
  wire::ResultAnswer missing = Result(wire::GetFileAttributesRequest{u"\\FlashDisk\\Orvel\\none"});
  // A missing file is told in two parts: the result that marks failure, and the reason in the last
  // error.
  EXPECT_EQ(missing.result, kInvalidFileAttributes);
  EXPECT_EQ(missing.lastError, kErrorFileNotFound);

  // Read back through a handle.
  wire::ResultAnswer opened =
      Result(wire::CreateFileRequest{u"\\FlashDisk\\Orvel\\ДАННЫЕ.txt", kGenericRead, 1, kOpenExisting, 0, 0});
  ASSERT_NE(opened.result, kInvalidHandle);
  wire::ReadFileAnswer read;
  // Asks for 5 of the file's 15 bytes, so the answer must stop at "hello".
  ASSERT_TRUE(client->Call(wire::ReadFileRequest{opened.result, 5}, &read).ok());
  EXPECT_EQ(std::string(read.data.begin(), read.data.end()), "hello");
  EXPECT_EQ(Result(wire::CloseHandleRequest{opened.result}).result, 1u);

  // The folder as a desktop tool lists it.
  WriteNewFile(u"\\FlashDisk\\Orvel\\b.exe", "MZ");
  wire::FindAllFilesAnswer all;
  // The flags go into the request and also, before the call, into the object the answer is decoded
  // into; keep the two the same.
  all.flags = wire::find_all::kAttributes | wire::find_all::kSizeLow | wire::find_all::kName;
  ASSERT_TRUE(client->Call(wire::FindAllFilesRequest{u"\\FlashDisk\\Orvel\\*", all.flags}, &all).ok());
  // Exactly two entries means that "." and ".." are not listed. They come in name order, Latin
  // before Cyrillic, though the Cyrillic one was made first; the size 2 is that of "MZ".
  ASSERT_EQ(all.entries.size(), 2u);
  EXPECT_EQ(all.entries[0].name, u"b.exe");
  EXPECT_EQ(all.entries[0].sizeLow, 2u);
  EXPECT_EQ(all.entries[1].name, u"Данные.txt");
  wire::FindFileAnswer first;
  // The pattern is matched in any case too, and only b.exe fits it, so the next step of the search
  // must already report that there are no more files.
  ASSERT_TRUE(client->Call(wire::FindFirstFileRequest{u"\\FlashDisk\\Orvel\\*.EXE"}, &first).ok());
  ASSERT_NE(first.result, kInvalidHandle);
  ASSERT_TRUE(first.entry);
  EXPECT_EQ(first.entry->name, u"b.exe");
  wire::FindFileAnswer next;
  ASSERT_TRUE(client->Call(wire::FindNextFileRequest{first.result}, &next).ok());
  EXPECT_EQ(next.result, 0u);
  EXPECT_EQ(next.lastError, kErrorNoMoreFiles);
  EXPECT_EQ(Result(wire::FindCloseRequest{first.result}).result, 1u);

  // Move, delete, remove.
  EXPECT_EQ(Result(wire::MoveFileRequest{u"\\FlashDisk\\Orvel\\B.exe", u"\\FlashDisk\\c.exe"}).result, 1u);
  EXPECT_TRUE(fs::exists(root / "FlashDisk" / "c.exe"));
  // The order of these steps is the check: with b.exe moved out, Данные.txt is still inside, so
  // removal is refused, and it succeeds only after that file is deleted.
  EXPECT_EQ(Result(wire::RemoveDirectoryRequest{u"\\FlashDisk\\Orvel"}).lastError, kErrorDirNotEmpty);
  EXPECT_EQ(Result(wire::DeleteFileRequest{u"\\FlashDisk\\orvel\\данные.txt"}).result, 1u);
  EXPECT_EQ(Result(wire::RemoveDirectoryRequest{u"\\FlashDisk\\ORVEL"}).result, 1u);
  EXPECT_FALSE(fs::exists(root / "FlashDisk" / "Orvel"));
}

// Two handles are opened on one key, each with the name in a different case. Values set through
// the first must be seen through the second, and deleting the key by its name in a third case must
// remove it.
TEST_P(TerminalCallsTest, RegistryAsDesktopToolsWalkIt) {
  wire::RegCreateKeyAnswer created;
  ASSERT_TRUE(client->Call(wire::RegCreateKeyRequest{kHkeyCurrentUser, u"Software\\Orvel", {}}, &created).ok());
  ASSERT_EQ(created.result, 0u);
  EXPECT_EQ(created.disposition, kRegCreatedNewKey);
  const std::u16string orvel = u"Orvel";
  std::vector<uint8_t> sz;
  // The string as the registry keeps it: UTF-16, low byte first, with its ending zero. "Orvel" is
  // 5 units and the zero a sixth, so 12 bytes, beginning with 0x4f, 0x00.
  for (char16_t c : orvel + u'\0') sz.insert(sz.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  EXPECT_EQ(Result(wire::RegSetValueRequest{created.key, u"Path", kRegSz, sz}).result, 0u);
  EXPECT_EQ(Result(wire::RegSetValueRequest{created.key, u"Other", 4, std::vector<uint8_t>{1, 0, 0, 0}}).result, 0u);

  wire::RegOpenKeyAnswer opened;
  ASSERT_TRUE(client->Call(wire::RegOpenKeyRequest{kHkeyCurrentUser, u"SOFTWARE\\orvel"}, &opened).ok());
  ASSERT_EQ(opened.result, 0u);
  wire::RegQueryValueAnswer value;
  ASSERT_TRUE(client->Call(wire::RegQueryValueRequest{opened.key, u"PATH", true, true, 64}, &value).ok());
  ASSERT_EQ(value.result, 0u);
  EXPECT_EQ(value.type, kRegSz);
  EXPECT_EQ(std::vector<uint8_t>(value.data.begin(), value.data.end()), sz);

  wire::RegEnumValueAnswer second;
  // Values are numbered in the order they were set, not by name: "Path" is 0 and "Other" is 1.
  ASSERT_TRUE(client->Call(wire::RegEnumValueRequest{opened.key, 1, 64, true, true, 64}, &second).ok());
  ASSERT_EQ(second.result, 0u);
  EXPECT_EQ(second.name, u"Other");
  EXPECT_EQ(second.type, 4u);
  wire::RegEnumValueAnswer past;
  // With two values, index 2 is the first past the end; this error is how a caller walking the
  // values learns to stop.
  ASSERT_TRUE(client->Call(wire::RegEnumValueRequest{opened.key, 2, 64, true, true, 64}, &past).ok());
  EXPECT_EQ(past.result, kErrorNoMoreItems);

  wire::RegOpenKeyAnswer software;
  ASSERT_TRUE(client->Call(wire::RegOpenKeyRequest{kHkeyCurrentUser, u"Software"}, &software).ok());
  wire::RegEnumKeyAnswer sub;
  ASSERT_TRUE(client->Call(wire::RegEnumKeyRequest{software.key, 0, 64, 0, false}, &sub).ok());
  ASSERT_EQ(sub.result, 0u);
  // The name comes back as it was created, although the key was opened in other cases since.
  EXPECT_EQ(sub.name, u"Orvel");

  EXPECT_EQ(Result(wire::RegDeleteValueRequest{opened.key, u"other"}).result, 0u);
  // Deleting the same value again proves that the first deletion took effect.
  EXPECT_EQ(Result(wire::RegDeleteValueRequest{opened.key, u"other"}).result, kErrorFileNotFound);
  // Both handles on the key are closed before it is deleted through its parent. "Path" is still
  // set, so a key that holds values can be deleted.
  EXPECT_EQ(Result(wire::RegCloseKeyRequest{opened.key}).result, 0u);
  EXPECT_EQ(Result(wire::RegCloseKeyRequest{created.key}).result, 0u);
  EXPECT_EQ(Result(wire::RegDeleteKeyRequest{software.key, u"ORVEL"}).result, 0u);
  wire::RegOpenKeyAnswer gone;
  ASSERT_TRUE(client->Call(wire::RegOpenKeyRequest{kHkeyCurrentUser, u"Software\\Orvel"}, &gone).ok());
  EXPECT_EQ(gone.result, kErrorFileNotFound);
}

TEST_P(TerminalCallsTest, ShortcutProcessAndMetrics) {
  WriteNewFile(u"\\Windows\\Lumvex.exe", "MZ");
  EXPECT_EQ(Result(wire::ShortcutRequest{u"\\windows\\desktop\\Lumvex.lnk", u"\\Windows\\Lumvex.exe"}).result, 1u);
  // The number counts the characters after the "#", quotes included: \Windows\Lumvex.exe is 19,
  // and two quotes make 21. The path was sent in lower case, yet the link is in the folder as it
  // is spelled on disk.
  EXPECT_EQ(ReadAll(root / "Windows" / "Desktop" / "Lumvex.lnk"), "21#\"\\Windows\\Lumvex.exe\"");
  wire::CreateProcessAnswer started;
  ASSERT_TRUE(client->Call(wire::CreateProcessRequest{u"\\WINDOWS\\lumvex.exe", u"-x", 0}, &started).ok());
  EXPECT_EQ(started.result, 1u);
  EXPECT_NE(started.info.processId, 0u);
  // The process and its thread come as two handles, and each is closed on its own.
  EXPECT_EQ(Result(wire::CloseHandleRequest{started.info.process}).result, 1u);
  EXPECT_EQ(Result(wire::CloseHandleRequest{started.info.thread}).result, 1u);
  // The terminal notes what it was asked to start in this file, one line each: the path in the
  // case it was sent, a space and the arguments.
  EXPECT_EQ(ReadAll(root / "ce-terminal.processes"), "\\WINDOWS\\lumvex.exe -x\n");
  EXPECT_EQ(Result(wire::SystemMetricsRequest{4}).result, 26u);
}

// Both bad requests go in frames of the right length, so the device knows where the next request
// begins and can go on with the session.
TEST_P(TerminalCallsTest, UnreadableRequestsAreAnsweredAndTheSessionGoesOn) {
  const bool rapi1 = client->dialect() == Dialect::Rapi1;
  // A command no call has.
  ASSERT_TRUE(client->SendRaw({0x7f, 0, 0, 0}));
  ASSERT_TRUE(client->ReceiveBody());
  wire::ResultAnswer a;
  wire::Outcome o = wire::DecodeAnswer(client->dialect(), client->body(), &a);
  // The dialects report failure differently: in RAPI1 the answer decodes to a fault, while in
  // RAPI2 it decodes well and carries the reason in its last error.
  if (rapi1) {
    EXPECT_EQ(o.fault, wire::Fault::DeviceFailed);
  } else {
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(a.lastError, kErrorInvalidFunction);
  }
  // A path whose count runs past the end of the frame.
  uint8_t command = rapi1 ? 0x17 : 0x28;
  // Both bodies announce a count of 0xff, that is 255, and then end: 4 bytes follow it in the
  // RAPI1 form and 2 in the RAPI2 form.
  ASSERT_TRUE(client->SendRaw(rapi1 ? std::vector<uint8_t>{command, 0, 0, 0, 1, 0, 0, 0, 0xff, 0, 0, 0, 1, 0, 0, 0}
                                    : std::vector<uint8_t>{command, 0, 0, 0, 0xff, 0, 0, 0, 'a', 0}));
  ASSERT_TRUE(client->ReceiveBody());
  o = wire::DecodeAnswer(client->dialect(), client->body(), &a);
  EXPECT_TRUE(rapi1 ? o.fault == wire::Fault::DeviceFailed : (o.ok() && a.lastError == kErrorInvalidParameter));
  // And the next call is served.
  EXPECT_EQ(Result(wire::SystemMetricsRequest{4}).result, 26u);
}

TEST_P(TerminalCallsTest, FrameLongerThanAnyCallEndsTheSession) {
  // These four bytes are only the length of a frame, low byte first: 0x7fffffff, or 2147483647
  // bytes. No body follows, so the device has to judge by the length alone, and it gives no
  // answer.
  ASSERT_TRUE(client->SendFrame(std::vector<uint8_t>{0xff, 0xff, 0xff, 0x7f}));
  EXPECT_FALSE(client->ReceiveBody());
  // The device serves new sessions.
  link::ClientSession again = rig->Open();
  ASSERT_TRUE(again.socket);
  // The same device is still plugged in, so the new session speaks the dialect of the old one.
  WireClient next(again.socket.get(), client->dialect());
  wire::ResultAnswer a;
  ASSERT_TRUE(next.Call(wire::SystemMetricsRequest{4}, &a).ok());
  EXPECT_EQ(a.result, 26u);
}

// Runs each of the tests above three times. RAPI1 is there twice because a device reaches it in
// two ways, by its system version and by the older style.
INSTANTIATE_TEST_SUITE_P(Dialects, TerminalCallsTest,
                         ::testing::Values(Plugging{"Rapi2", {}, "RAPI2"}, Plugging{"Rapi1", {"--os", "5.0"}, "RAPI1"},
                                           Plugging{"OlderRapi1", {"--older"}, "RAPI1"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A handle means something only in the session that opened it. The second session's attempt to
// close it must fail, and must leave the file open for the first, as the last close shows.
TEST_F(TerminalDeviceTest, TwoSessionsAtOnceKeepTheirOwnHandles) {
  Rig().Plug(root, "T");
  link::ClientSession one = rig->Open(), two = rig->Open();
  ASSERT_TRUE(one.socket && two.socket);
  WireClient a(one.socket.get(), Dialect::Rapi2), b(two.socket.get(), Dialect::Rapi2);
  wire::ResultAnswer opened;
  ASSERT_TRUE(a.Call(wire::CreateFileRequest{u"\\a.txt", kGenericWrite, 0, kCreateAlways, 0, 0}, &opened).ok());
  ASSERT_NE(opened.result, kInvalidHandle);
  wire::ResultAnswer closed;
  ASSERT_TRUE(b.Call(wire::CloseHandleRequest{opened.result}, &closed).ok());
  EXPECT_EQ(closed.lastError, kErrorInvalidHandle);
  ASSERT_TRUE(a.Call(wire::CloseHandleRequest{opened.result}, &closed).ok());
  EXPECT_EQ(closed.result, 1u);
}

// The memory the process has mapped, in KiB.
long MappedKib(pid_t pid) {
  // The line sought has the form "VmSize:   123456 kB". The 7 characters of its label are cut off,
  // and stol skips the blanks and stops before the unit. Without such a line the result is -1.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

// A terminal plugged in for days serves session after session: what one session took is given
// back when it ends (its thread's stack included), whatever the number of sessions.
TEST_F(TerminalDeviceTest, SessionAfterSessionTheTerminalKeepsItsSize) {
  // One malloc arena: otherwise each new thread may reserve an arena of its own (64 MiB of
  // address space, on as many as eight per core), which says nothing of what sessions keep.
  ce::testing::ScopedEnv oneArena("MALLOC_ARENA_MAX", "1");
  // Plugged only now because the C library reads the variable when a program starts.
  auto& terminal = Rig().Plug(root, "T");
  // One session at a time: each is closed at the end of its turn of the loop, before the next is
  // opened.
  auto serveSessions = [&](int count) {
    for (int i = 0; i < count; ++i) {
      link::ClientSession s = rig->Open();
      ASSERT_TRUE(s.socket);
      WireClient client(s.socket.get(), Dialect::Rapi2);
      wire::ResultAnswer a;
      ASSERT_TRUE(client.Call(wire::SystemMetricsRequest{4}, &a).ok());
    }
  };
  serveSessions(10);  // the first sessions settle the allocator's caches
  long before = MappedKib(terminal.pid());
  serveSessions(60);
  // The limit below is 65536 KiB, or 64 MiB: above the 40 MiB that the C library may keep, and far
  // below the 480 MiB of sixty stacks.
  long after = MappedKib(terminal.pid());
  // Each session's thread kept would be a whole stack (8 MiB mapped): 60 of them were 480 MiB.
  // The C library keeps up to 40 MiB of ended threads' stacks for reuse.
  EXPECT_LT(after - before, 64 * 1024) << "KiB mapped for 60 sessions ended: " << after - before;
}

// A program of its own on librapi, holding a file open on the device until told to let go.
class Holder {
 public:
  // Starts the program with a pipe on each of its standard streams, input and output. The pipes
  // are made close-on-exec so that a second Holder's program does not inherit the first one's
  // writing end, which would keep the first from ever seeing its input end.
  explicit Holder(const std::string& path) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    // The program's ends are closed here once the constructor returns. With no other writer left,
    // reading its output ends when it exits.
    ce::UniqueFd childIn{in[0]}, childOut{out[1]};
    toChild_.reset(in[1]);
    fromChild_.reset(out[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry the close-on-exec mark, so they alone stay open in the
    // program.
    posix_spawn_file_actions_adddup2(&actions, childIn.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, childOut.get(), 1);
    std::string program = RAPI_SESSION_HOLDER;
    std::string arg = path;
    char* argv[] = {program.data(), arg.data(), nullptr};
    // The program gets this process's environment as it is now, so the variable naming the
    // manager's socket must be set before a Holder is made.
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Holder() {
    // Its standard input ending tells it to let go.
    toChild_.reset();
    fromChild_.reset();
    // Has to come after the pipe is closed, or it would wait for a program that is itself waiting
    // for input. After Release there is nothing left to wait for.
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Waits (10 s at most) for it to say it holds its file.
  bool Holding() {
    std::string said;
    char c;
    pollfd p{fromChild_.get(), POLLIN, 0};
    // Polls before each read so that a silent program cannot block the test. If it exits without a
    // full line, read returns 0 and the answer is false.
    while (poll(&p, 1, 10000) == 1 && read(fromChild_.get(), &c, 1) == 1) {
      if (c == '\n') return said == "holding";
      said += c;
    }
    return false;
  }
  // Lets go; its exit code.
  int Release() {
    (void)!write(toChild_.get(), "\n", 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    // Keeps the destructor from waiting for the same process again.
    pid_ = -1;
    // The program's own codes come through, such as 4 when closing the file failed; -1 means that
    // it did not exit by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  ce::UniqueFd toChild_, fromChild_;
};

// Two programs asking at once get two sessions: each holds a file without sharing at the same
// time, which one session could not give two programs.
TEST_F(TerminalDeviceTest, TwoProgramsAskingAtOnceGetTwoSessions) {
  LinkRig& r = Rig();
  auto& terminal = r.Plug(root, "T", {"-v"});
  // Set before the holders start, since they inherit it, and declared before them, so it is still
  // set when they go.
  ce::testing::ScopedEnv socket(kRapiLinkSocketVariable, r.socketPath());
  Holder a("\\FlashDisk\\a.txt"), b("\\FlashDisk\\b.txt");
  ASSERT_TRUE(a.Holding()) << terminal.Log();
  ASSERT_TRUE(b.Holding()) << terminal.Log();
  // These two checks come before either Release, which ends a session: the second was opened and
  // the first not yet closed, so the two overlapped rather than followed one another.
  EXPECT_NE(terminal.Log().find("session 2 opened"), std::string::npos) << terminal.Log();
  EXPECT_EQ(terminal.Log().find("session 1 closed"), std::string::npos) << "both are held at once";
  EXPECT_EQ(a.Release(), 0);
  EXPECT_EQ(b.Release(), 0);
  EXPECT_TRUE(fs::exists(root / "FlashDisk" / "a.txt") && fs::exists(root / "FlashDisk" / "b.txt"));
}

}  // namespace
}  // namespace rapi
