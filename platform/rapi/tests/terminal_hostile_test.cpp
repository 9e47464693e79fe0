// ce-terminal against requests a careful PC would not send: names too long, link loops, links
// out of the root, names that a plain text file cannot hold, handles of another session.
// Every request gets an answer and the terminal serves on; nothing outside the root changes.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ce/temp_dir.h"
#include "rapi/raw_session.h"
#include "rapi/rapi.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
using ce::testing::ScopedEnv;
using ce::testing::TempDir;
using rapi::testing::RawSession;

constexpr uint32_t kReadWrite = rapi::kGenericRead | rapi::kGenericWrite;

// A file that is missing or cannot be opened reads as an empty string, so a wrong path shows up as
// a failed comparison and not as an exception.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TerminalHostileTest : public rapi::testing::TerminalFixture {};

// Each path-taking request, with a name too long for the file system and with a link loop on
// the way: a failure with the fitting code, and the next request is served.
TEST_F(TerminalHostileTest, ImpossiblePathsGetAnErrorAnswer) {
  // The target is relative, so the link points at itself and a path through it can never be
  // resolved.
  fs::create_directory_symlink("loop", root / "loop");
  fs::create_directories(root / "FlashDisk");
  std::ofstream(root / "Orvel.exe") << "MZ";
  Start();
  // 300 characters exceed the 255 bytes that common Linux file systems allow for one name.
  // FlashDisk exists, so the length is the sole reason for a refusal.
  const std::u16string tooLong = u"\\FlashDisk\\" + std::u16string(300, u'a');
  const std::u16string throughLoop = u"\\loop\\Orvel.exe";
  struct Request {
    const char* name;
    std::function<bool(const std::u16string&)> call;  // true when the terminal refused
  } requests[] = {
      {"CeCreateFile",
       [](const std::u16string& p) {
         return CeCreateFile(p.c_str(), kReadWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0) == rapi::kInvalidHandle;
       }},
      {"CeDeleteFile", [](const std::u16string& p) { return CeDeleteFile(p.c_str()) == 0; }},
      {"CeCreateDirectory", [](const std::u16string& p) { return CeCreateDirectory(p.c_str(), nullptr) == 0; }},
      {"CeSHCreateShortcut", [](const std::u16string& p) { return CeSHCreateShortcut(p.c_str(), u"\\Orvel.exe") == 0; }},
      {"CeCreateProcess",
       [](const std::u16string& p) {
         RapiProcessInformation info{};
         return CeCreateProcess(p.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info) == 0;
       }},
  };
  struct Path {
    const std::u16string& path;
    uint32_t error;
  } paths[] = {{tooLong, rapi::kErrorFilenameExcedRange}, {throughLoop, rapi::kErrorPathNotFound}};
  for (const Request& request : requests) {
    for (const Path& path : paths) {
      // Path holds a reference, so its address is that of tooLong itself. With a copy in Path the
      // comparison would never match and every trace would say link loop.
      SCOPED_TRACE(std::string(request.name) + (&path.path == &tooLong ? " long name" : " link loop"));
      EXPECT_TRUE(request.call(path.path));
      EXPECT_EQ(CeGetLastError(), path.error);
      // The error is read before this call, which is a request of its own. The check is fatal
      // because once the terminal is gone the remaining requests would fail for that reason alone.
      ASSERT_NE(CeGetSystemMetrics(4), 0) << "the terminal went away\n" << terminal->Log();
    }
  }
}

// Links inside the root may lead anywhere inside it, never out of it.
TEST_F(TerminalHostileTest, LinksDoNotLeadOutOfTheRoot) {
  // A sibling of root, so the relative link below reaches it with a single step up.
  fs::path outside = dir / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim.txt") << "keep";
  std::ofstream(outside / "prog.exe") << "MZ";
  fs::create_directories(root / "FlashDisk");
  // Four kinds of link: a relative and an absolute folder link that lead out, a file link that
  // leads out, and a folder link that stays inside.
  fs::create_directory_symlink("../outside", root / "up");
  fs::create_directory_symlink(outside, root / "abs");
  fs::create_symlink(outside / "victim.txt", root / "victim.txt");
  fs::create_directory_symlink("FlashDisk", root / "flash");
  // The option is for the checks through \flash further down.
  Start({"--flash-read-only"});

  // Each request would leave a trace if it got through: victim.txt emptied or deleted, or a new
  // file, folder or shortcut beside it. prog.exe exists, so the refused start cannot be put down
  // to a missing program.
  for (const char16_t* folder : {u"\\up", u"\\abs"}) {
    std::u16string base = folder;
    SCOPED_TRACE(fs::path(base.substr(1)).string());
    EXPECT_EQ(CeCreateFile((base + u"\\victim.txt").c_str(), kReadWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0),
              rapi::kInvalidHandle);
    EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
    EXPECT_EQ(CeCreateFile((base + u"\\planted.txt").c_str(), kReadWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0),
              rapi::kInvalidHandle);
    EXPECT_EQ(CeCreateDirectory((base + u"\\made").c_str(), nullptr), 0);
    EXPECT_EQ(CeDeleteFile((base + u"\\victim.txt").c_str()), 0);
    EXPECT_EQ(CeSHCreateShortcut((base + u"\\Orvel.lnk").c_str(), u"\\Orvel.exe"), 0);
    RapiProcessInformation info{};
    EXPECT_EQ(CeCreateProcess((base + u"\\prog.exe").c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr,
                              nullptr, &info),
              0);
  }
  // Here the link is the last part of the path and not a folder on the way. Following it with
  // kCreateAlways would empty the victim.
  EXPECT_EQ(CeCreateFile(u"\\victim.txt", kReadWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0), rapi::kInvalidHandle)
      << "a file link out of the root";
  EXPECT_EQ(Read(outside / "victim.txt"), "keep");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(outside)) left.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before the comparison,
  // which shows both a missing entry and an added one.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"prog.exe", "victim.txt"}));

  // A link that stays inside is followed, and the read-only flash disk holds through it.
  uint32_t h = CeCreateFile(u"\\flash\\a.txt", kReadWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  EXPECT_EQ(h, rapi::kInvalidHandle);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
  EXPECT_EQ(CeCreateDirectory(u"\\flash\\Orvel", nullptr), 0);
  EXPECT_FALSE(fs::exists(root / "FlashDisk/Orvel"));
  // The link is made while the terminal runs, so it has to be resolved when the request comes. The
  // test does not make Windows\Desktop itself; the terminal has to provide it.
  fs::create_directory_symlink("Windows", root / "win");
  h = CeCreateFile(u"\\win\\Desktop\\note.txt", kReadWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  ASSERT_NE(h, rapi::kInvalidHandle);
  CeCloseHandle(h);
  EXPECT_TRUE(fs::exists(root / "Windows/Desktop/note.txt"));
}

// Whatever a name holds, it survives a restart: the file written then is the file read back.
TEST_F(TerminalHostileTest, RegistryNamesSurviveARestart) {
  const std::u16string keyPath = u"Software\\#odd\t[key]\\100%";
  // Characters that mean something in the registry file: # opens a comment, [ a key, a tab parts
  // the fields and a line break ends the entry. The name %41 shows that the percent sign is
  // escaped too, or it would be read back as A.
  const std::u16string names[] = {u"#comment", u"[bracket", u"[whole]", u"tab\there", u"line\nbreak",
                                  u"100%",     u"%41",      u"",        u"ключ"};
  auto setAll = [&](uint32_t key) {
    for (size_t i = 0; i < std::size(names); ++i) {
      // The data runs from "value 0" to "value 8", different for each name, so values that change
      // places are noticed. The single digit is enough for up to ten names.
      std::u16string data = u"value " + std::u16string(1, static_cast<char16_t>(u'0' + i));
      // The size is in bytes and counts the terminator: seven characters and one terminator, two
      // bytes each, make 16.
      EXPECT_EQ(CeRegSetValueEx(key, names[i].c_str(), 0, rapi::kRegSz, reinterpret_cast<const uint8_t*>(data.c_str()),
                                static_cast<uint32_t>((data.size() + 1) * 2)),
                0)
          << i;
    }
  };
  Start();
  uint32_t key = 0, disposition = 0;
  ASSERT_EQ(CeRegCreateKeyEx(rapi::kHkeyCurrentUser, keyPath.c_str(), 0, u"String", 0, 0, nullptr, &key, &disposition), 0);
  setAll(key);
  CeRapiUninit();
  ASSERT_TRUE(terminal->Stop());
  std::string written = Read(root / "ce-terminal.registry");

  Start();
  // Opened, not created: the call succeeds only if the whole key path came back from the file.
  ASSERT_EQ(CeRegOpenKeyEx(rapi::kHkeyCurrentUser, keyPath.c_str(), 0, 0, &key), 0);
  // Setting every value again to what it was must change nothing: a value lost or moved on
  // the way through the file would come back elsewhere.
  setAll(key);
  CeRapiUninit();
  ASSERT_TRUE(terminal->Stop());
  EXPECT_EQ(Read(root / "ce-terminal.registry"), written);
  // With nine names the file has 14 lines. A name written with its raw line break would make it
  // 15.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1 + 4 + std::ssize(names)) << written;
}

// A file of the earlier form, whose names were written as they are, still loads as it was.
TEST_F(TerminalHostileTest, RegistryFileOfTheEarlierFormLoads) {
  // The name 100% has a bare percent sign with no hex digits after it. The loader has to take it
  // literally, and the file written later has it as 100%25.
  std::ofstream(root / "ce-terminal.registry")
      << "# ce-terminal registry: [key], then name<TAB>sz<TAB>text or name<TAB>hex:TYPE<TAB>bytes\n"
         "[HKEY_CURRENT_USER\\Software\\Microsoft\\Today\\Keys\\112]\n"
         "Default\tsz\tOrvel\n"
         "100%\thex:3\t0a0b\n";
  Start();
  uint32_t key = 0;
  ASSERT_EQ(CeRegOpenKeyEx(rapi::kHkeyCurrentUser, u"Software\\Microsoft\\Today\\Keys\\112", 0, 0, &key), 0);
  // The change makes the terminal write the file in its present form. Four bytes are one character
  // and the terminator.
  EXPECT_EQ(CeRegSetValueEx(key, u"Open", 0, rapi::kRegSz, reinterpret_cast<const uint8_t*>(u"x"), 4), 0);
  CeRapiUninit();
  ASSERT_TRUE(terminal->Stop());
  std::string file = Read(root / "ce-terminal.registry");
  // Loaded values keep their places and the new one follows them.
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Today\\Keys\\112]\n"
                      "Default\tsz\tOrvel\n"
                      "100%25\thex:3\t0a0b\n"
                      "Open\tsz\tx\n"),
            std::string::npos)
      << file;
}

// Control characters in a command line would break the log into extra lines, so they are written
// as a percent sign and two hex digits: a line break becomes %0A, a tab %09, and the percent sign
// itself %25. A space stays, and an empty command line leaves no space behind the path.
TEST_F(TerminalHostileTest, ProcessLogHasOneLinePerStart) {
  fs::create_directories(root / "Orvel");
  std::ofstream(root / "Orvel/Orvel.exe") << "MZ";
  Start();
  RapiProcessInformation info{};
  for (const char16_t* line : {u"first\nsecond", u"100% \r\t", u""})
    ASSERT_NE(CeCreateProcess(u"\\Orvel\\Orvel.exe", line, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info), 0);
  // Read while the terminal still runs, so a start must be in the file by the time its request is
  // answered.
  EXPECT_EQ(Read(root / "ce-terminal.processes"),
            "\\Orvel\\Orvel.exe first%0Asecond\n"
            "\\Orvel\\Orvel.exe 100%25 %0D%09\n"
            "\\Orvel\\Orvel.exe\n");
}

TEST_F(TerminalHostileTest, HandlesBelongToTheirSession) {
  fs::create_directories(root / "Orvel");
  std::ofstream(root / "Orvel/Orvel.exe") << "MZ";
  Start();
  RawSession other(socketPath());
  ASSERT_TRUE(other.ok());
  uint32_t theirs = other.CreateFile(u"\\Orvel\\theirs.txt");
  ASSERT_NE(theirs, rapi::kInvalidHandle);
  RapiProcessInformation info{};
  ASSERT_NE(CeCreateProcess(u"\\Orvel\\Orvel.exe", nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info), 0);

  // Writes go behind their answers: the refusal shows at the handle's close at the latest.
  uint32_t written = 0;
  CeWriteFile(theirs, "mine", 4, &written, nullptr);
  EXPECT_EQ(CeCloseHandle(theirs), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorInvalidHandle);
  EXPECT_EQ(other.CloseHandle(info.hProcess), 0) << "a process handle of another session";

  EXPECT_EQ(other.Write(theirs, "theirs"), 1) << "the owner still writes";
  EXPECT_EQ(other.CloseHandle(theirs), 1);
  EXPECT_EQ(Read(root / "Orvel/theirs.txt"), "theirs");
  EXPECT_NE(CeCloseHandle(info.hProcess), 0);
}

}  // namespace
