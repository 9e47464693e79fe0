// ce-terminal's files as the terminal keeps them: an open file shares only what its opener
// allowed, with any connection, and is not deleted; a read-only file is neither emptied nor
// deleted.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "rapi/raw_session.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
using rapi::testing::RawSession;
using rapi::testing::ReadWhole;

// Checks which opens, overwrites and deletes a running terminal refuses, and with which error
// code. The terminal is asked over librapi's own session through the Ce calls and over RawSession
// connections to the same socket, so one side can hold a file while the other tries it. The
// answers are then compared with the files on disk, since a refusal that had already emptied a
// file would still carry the right code. The fixture's Start has to run before socketPath() or a
// Ce call is used.
constexpr uint32_t kRead = rapi::kGenericRead;
constexpr uint32_t kWrite = rapi::kGenericWrite;
constexpr uint32_t kShareRead = 1;
constexpr uint32_t kShareWrite = 2;
constexpr uint32_t kSharingViolation = 32;

class TerminalFilesTest : public rapi::testing::TerminalFixture {};

// Two installers copying onto one terminal at once must not interleave one file.
TEST_F(TerminalFilesTest, AnOpenFileSharesOnlyWhatItsOpenerAllowed) {
  // The held pair belongs to the first opener, the other pair to the second, and each side must
  // allow what the other does. Row three is refused because the holder shares reads while the
  // second wants to write; row four because the second shares nothing while the holder is already
  // reading.
  struct Case {
    const char* what;
    uint32_t heldAccess, heldShare, access, share;
    bool refused;
  } cases[] = {
      {"held for exclusive writing, a second writer", kRead | kWrite, 0, kRead | kWrite, 0, true},
      {"held for exclusive writing, a sharing reader", kRead | kWrite, 0, kRead, kShareRead | kShareWrite, true},
      {"held sharing reads, a writer", kRead, kShareRead, kWrite, kShareRead | kShareWrite, true},
      {"held reading, a reader that shares nothing", kRead, kShareRead | kShareWrite, kRead, 0, true},
      {"held sharing reads, a reader sharing reads", kRead, kShareRead, kRead, kShareRead, false},
      {"held sharing both, a writer sharing both", kRead | kWrite, kShareRead | kShareWrite, kWrite,
       kShareRead | kShareWrite, false},
  };
  fs::create_directories(root / "Orvel");
  Start();
  RawSession holder(socketPath()), other(socketPath());
  ASSERT_TRUE(holder.ok() && other.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // &c - cases is the row's index, so row 0 works on \Orvel\a and row 5 on \Orvel\f. This needs
    // c to be a reference into the array; with a copy the subtraction would be meaningless.
    const std::u16string path = u"\\Orvel\\" + std::u16string(1, static_cast<char16_t>(u'a' + (&c - cases)));
    const fs::path file = root / "Orvel" / std::string(1, static_cast<char>('a' + (&c - cases)));
    std::ofstream(file) << "kept";
    uint32_t held = holder.CreateFile(path, c.heldAccess, c.heldShare, rapi::kOpenExisting);
    ASSERT_NE(held, rapi::kInvalidHandle);
    uint32_t error = 0;
    // The file exists by now, so kOpenAlways opens it as it is, and a refusal is due to sharing
    // alone.
    uint32_t second = other.CreateFile(path, c.access, c.share, rapi::kOpenAlways, &error);
    if (c.refused) {
      EXPECT_EQ(second, rapi::kInvalidHandle);
      EXPECT_EQ(error, kSharingViolation);
      // Refused all the same when it would empty the file, and the file is not emptied on the way.
      error = 0;
      EXPECT_EQ(other.CreateFile(path, c.access, c.share, rapi::kCreateAlways, &error), rapi::kInvalidHandle);
      EXPECT_EQ(error, kSharingViolation);
      EXPECT_EQ(ReadWhole(file), "kept");
      // The holder's own connection is held to the same rule.
      EXPECT_EQ(holder.CreateFile(path, c.access, c.share, rapi::kOpenExisting, &error), rapi::kInvalidHandle);
      EXPECT_EQ(error, kSharingViolation);
    } else {
      EXPECT_NE(second, rapi::kInvalidHandle) << error;
      other.CloseHandle(second);
    }
    EXPECT_EQ(holder.CloseHandle(held), 1);
    // The access and sharing tried above now succeed in every row, which shows that a refusal came
    // from the held handle and ended with it.
    uint32_t after = other.CreateFile(path, c.access, c.share, rapi::kOpenExisting, &error);
    EXPECT_NE(after, rapi::kInvalidHandle) << "refused after the holder closed it: " << error;
    other.CloseHandle(after);
  }
}

TEST_F(TerminalFilesTest, AFileHeldByAConnectionIsFreedWhenItHangsUp) {
  fs::create_directories(root / "Orvel");
  Start();  // librapi is session 1
  auto holder = std::make_unique<RawSession>(socketPath());  // session 2
  ASSERT_TRUE(holder->ok());
  uint32_t held = holder->CreateFile(u"\\Orvel\\Orvel.exe");
  ASSERT_NE(held, rapi::kInvalidHandle);
  ASSERT_EQ(holder->Write(held, "half"), 1);
  EXPECT_EQ(CeCreateFile(u"\\Orvel\\Orvel.exe", kRead | kWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0),
            rapi::kInvalidHandle);
  EXPECT_EQ(CeGetLastError(), kSharingViolation);
  EXPECT_EQ(CeDeleteFile(u"\\Orvel\\Orvel.exe"), 0) << "an open file is not deleted under its opener";
  EXPECT_EQ(CeGetLastError(), kSharingViolation);
  EXPECT_EQ(ReadWhole(root / "Orvel/Orvel.exe"), "half");
  // No CloseHandle is sent first: the dropped connection alone has to free the file.
  holder.reset();
  // The terminal notices the hang-up in its own time. Without this wait the next open could still
  // meet the sharing violation.
  ASSERT_TRUE(SessionClosed(2)) << terminal->Log();
  uint32_t mine = CeCreateFile(u"\\Orvel\\Orvel.exe", kRead | kWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  ASSERT_NE(mine, rapi::kInvalidHandle);
  uint32_t written = 0;
  EXPECT_NE(CeWriteFile(mine, "whole", 5, &written, nullptr), 0);
  EXPECT_NE(CeCloseHandle(mine), 0);
  EXPECT_EQ(ReadWhole(root / "Orvel/Orvel.exe"), "whole");
}

// Read-only is the owner's write bit (we run as root, who could write anyway).
TEST_F(TerminalFilesTest, ReadOnlyFilesAreNeitherChangedNorDeleted) {
  fs::create_directories(root / "Windows/Desktop");
  const fs::path file = root / "Orvel.exe";
  const fs::path shortcut = root / "Windows/Desktop/Orvel.lnk";
  for (const fs::path& p : {file, shortcut}) {
    std::ofstream(p) << "kept";
    chmod(p.c_str(), 0444);
  }
  Start();
  // CREATE_ALWAYS with read access is in the table because emptying the file changes it, whatever
  // access was asked for.
  struct Open {
    const char* what;
    uint32_t access, creation;
  } refused[] = {
      {"CREATE_ALWAYS", kRead | kWrite, rapi::kCreateAlways},
      {"CREATE_ALWAYS reading only", kRead, rapi::kCreateAlways},
      {"TRUNCATE_EXISTING", kWrite, rapi::kTruncateExisting},
      {"OPEN_EXISTING for writing", kWrite, rapi::kOpenExisting},
      {"OPEN_ALWAYS for writing", kRead | kWrite, rapi::kOpenAlways},
  };
  for (const Open& open : refused) {
    SCOPED_TRACE(open.what);
    EXPECT_EQ(CeCreateFile(u"\\Orvel.exe", open.access, 0, nullptr, open.creation, 0x80, 0), rapi::kInvalidHandle);
    EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
  }
  EXPECT_EQ(CeDeleteFile(u"\\Orvel.exe"), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
  // The shortcut is already there and read-only, so creating it again would overwrite it.
  EXPECT_EQ(CeSHCreateShortcut(u"\\Windows\\Desktop\\Orvel.lnk", u"\\Orvel.exe"), 0);
  EXPECT_EQ(CeGetLastError(), rapi::kErrorAccessDenied);
  EXPECT_EQ(ReadWhole(file), "kept");
  EXPECT_EQ(ReadWhole(shortcut), "kept");

  uint32_t reading = CeCreateFile(u"\\Orvel.exe", kRead, kShareRead, nullptr, rapi::kOpenExisting, 0x80, 0);
  EXPECT_NE(reading, rapi::kInvalidHandle) << "reading is allowed";
  // Closed before the delete below, which would otherwise be refused for the open handle whatever
  // the mode.
  CeCloseHandle(reading);
  // Changed while the terminal runs: the delete then succeeds without a restart, so the mode
  // counts as it stands at the request.
  chmod(file.c_str(), 0644);
  EXPECT_NE(CeDeleteFile(u"\\Orvel.exe"), 0) << "writable again";
}

}  // namespace
