// ce-terminal's registry: what a failed save refused is not kept; key handles belong to their
// connection; the registry file is a regular file or the terminal does not start.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "rapi/raw_session.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
using rapi::testing::RawSession;
using rapi::testing::ReadWhole;

// Runs a real terminal and checks its registry from outside, through the Ce calls, a second raw
// connection and the saved file. Saves are made to fail by blocking the name they are first
// written under, and a later good save then shows whether refused changes lingered in memory.
// Handle ownership is tested by using one session's key from another, before and after the owner
// leaves. The last test starts the terminal by command line instead, since there it must exit and
// not serve.
constexpr const char16_t* kTodayKey = u"Software\\Microsoft\\Today\\Keys\\112";

class TerminalRegistryTest : public rapi::testing::TerminalFixture {
 protected:
  fs::path file() const { return root / "ce-terminal.registry"; }
  // The registry is saved beside itself and renamed into place: a folder there fails every save.
  void FailSaves(bool fail) {
    // The folder stays until FailSaves(false), so each test that wants a later save to succeed
    // must lift it first. It is empty, which is what lets fs::remove delete it.
    if (fail) fs::create_directory(root / "ce-terminal.registry.new");
    else fs::remove(root / "ce-terminal.registry.new");
  }
};

int32_t SetText(uint32_t key, const char16_t* name, std::u16string_view text) {
  // A view need not end in a null, so the text is copied to a string whose c_str() does. The size
  // counts that terminator in bytes: "Orvel" is (5 + 1) * 2 = 12.
  std::u16string data(text);
  return CeRegSetValueEx(key, name, 0, rapi::kRegSz, reinterpret_cast<const uint8_t*>(data.c_str()),
                         static_cast<uint32_t>((data.size() + 1) * 2));
}

TEST_F(TerminalRegistryTest, WhatAFailedSaveRefusedIsNotKept) {
  Start();
  uint32_t key = 0, disposition = 0;
  FailSaves(true);
  EXPECT_EQ(CeRegCreateKeyEx(rapi::kHkeyCurrentUser, kTodayKey, 0, u"String", 0, 0, nullptr, &key, &disposition),
            static_cast<int32_t>(rapi::kErrorWriteFault));
  EXPECT_EQ(key, 0u);
  uint32_t found = 0;
  // Software\Microsoft is a parent the refused create would have had to make, so finding it would
  // mean a half-undone change.
  EXPECT_EQ(CeRegOpenKeyEx(rapi::kHkeyCurrentUser, u"Software\\Microsoft", 0, 0, &found),
            static_cast<int32_t>(rapi::kErrorFileNotFound))
      << "not even the keys on the way";

  FailSaves(false);
  ASSERT_EQ(CeRegCreateKeyEx(rapi::kHkeyCurrentUser, kTodayKey, 0, u"String", 0, 0, nullptr, &key, &disposition), 0);
  EXPECT_EQ(disposition, rapi::kRegCreatedNewKey) << "the retry creates the key";
  EXPECT_NE(ReadWhole(file()).find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Today\\Keys\\112]\n"), std::string::npos)
      << ReadWhole(file());

  ASSERT_EQ(SetText(key, u"Default", u"Orvel"), 0);
  FailSaves(true);
  EXPECT_EQ(SetText(key, u"Open", u"\\lost.exe"), static_cast<int32_t>(rapi::kErrorWriteFault));
  EXPECT_EQ(SetText(key, u"Default", u"changed"), static_cast<int32_t>(rapi::kErrorWriteFault));
  FailSaves(false);
  // This save is what exposes leftovers: it writes the registry as the terminal now holds it, so a
  // refused value still in memory would reach the file.
  ASSERT_EQ(SetText(key, u"Other", u"saved"), 0);
  std::string saved = ReadWhole(file());
  // Matching both lines as one string also proves that Default kept its old text and that nothing
  // sits between the two values.
  EXPECT_NE(saved.find("Default\tsz\tOrvel\nOther\tsz\tsaved\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("lost"), std::string::npos) << saved;
}

TEST_F(TerminalRegistryTest, KeyHandlesBelongToTheirConnectionAndEndWithIt) {
  Start();  // librapi is session 1
  // Held by pointer so that the connection can be ended in mid-test with reset().
  auto other = std::make_unique<RawSession>(socketPath());  // session 2
  ASSERT_TRUE(other->ok());
  uint32_t theirs = 0;
  ASSERT_EQ(other->RegCreateKey(rapi::kHkeyCurrentUser, kTodayKey, &theirs), 0);
  auto refusedHere = [&](const char* when) {
    SCOPED_TRACE(when);
    uint32_t sub = 0, disposition = 0;
    EXPECT_EQ(SetText(theirs, u"Default", u"mine"), static_cast<int32_t>(rapi::kErrorInvalidHandle));
    EXPECT_EQ(CeRegOpenKeyEx(theirs, u"", 0, 0, &sub), static_cast<int32_t>(rapi::kErrorInvalidHandle));
    EXPECT_EQ(CeRegCreateKeyEx(theirs, u"Sub", 0, u"String", 0, 0, nullptr, &sub, &disposition),
              static_cast<int32_t>(rapi::kErrorInvalidHandle));
    // The refused close must also leave the handle alone, which the owner's write after the first
    // round confirms.
    EXPECT_EQ(CeRegCloseKey(theirs), static_cast<int32_t>(rapi::kErrorInvalidHandle));
  };
  refusedHere("while its connection lasts");
  EXPECT_EQ(other->RegSetText(theirs, u"Default", u"theirs"), 0) << "the owner still uses it";
  other.reset();
  // The terminal must have ended session 2 before the second round, or the refusals could still
  // come from the owner check of a live session.
  ASSERT_TRUE(SessionClosed(2)) << terminal->Log();
  refusedHere("after its connection ended");
  std::string saved = ReadWhole(file());
  EXPECT_NE(saved.find("Default\tsz\ttheirs\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("mine"), std::string::npos) << saved;
}

// A folder, a FIFO, a link to either: refused at once, in one line, before anything is served.
TEST_F(TerminalRegistryTest, TheRegistryFileIsARegularFile) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a link to a FIFO",
       [](const fs::path& p) {
         // The link's target is a bare file name, which resolves beside the link, so the FIFO is
         // made in the same folder.
         ASSERT_EQ(mkfifo((p.string() + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(p.filename().string() + ".fifo", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty root, so the object made by the one before is not in the way.
    fs::remove_all(root);
    fs::create_directories(root);
    c.make(file());
    // `timeout` ends a terminal that would block or serve instead of refusing.
    std::string command = std::string("timeout 10 ") + CE_TERMINAL_PATH + " --root '" + root.string() +
                          "' --manager 127.0.0.1:1 >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    // The status is a wait status, so it is unpacked before comparing. A terminal stopped by
    // `timeout` gives 124, not 1, and so fails the check too.
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadWhole(dir / "out"), "") << "nothing served";
    EXPECT_EQ(ReadWhole(dir / "err"), "ce-terminal: " + file().string() + " is not a regular file\n");
  }
}

}  // namespace
