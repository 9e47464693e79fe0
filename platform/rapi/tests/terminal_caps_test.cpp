// What one PC may hold on ce-terminal: handles per session, sessions, and idle time. At each cap
// the PC at it is refused, and another is still served.

#include <gtest/gtest.h>


#include "rapi/raw_session.h"
#include "terminal_fixture.h"
#include "terminal_limits.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rapi::terminal::kMaxConnections;
using rapi::terminal::kMaxHandlesPerConnection;
using rapi::testing::RawSession;

constexpr uint32_t kTooManyOpenFiles = rapi::kErrorTooManyOpenFiles;

class TerminalCapsTest : public rapi::testing::TerminalFixture {};

// librapi's own connection is the second client: it is served while the other is refused.
bool LibraryStillServed() {
  uint32_t key = 0;
  if (CeRegOpenKeyEx(rapi::kHkeyCurrentUser, u"", 0, 0, &key) != 0) return false;
  CeRegCloseKey(key);
  uint32_t file = CeCreateFile(u"\\served.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0);
  return file != rapi::kInvalidHandle && CeCloseHandle(file) != 0;
}

TEST_F(TerminalCapsTest, HandlesPerConnectionAreCapped) {
  fs::create_directories(root / "Orvel");
  std::ofstream(root / "Orvel/Orvel.exe") << "MZ";
  Start();
  RawSession greedy(socketPath());
  ASSERT_TRUE(greedy.ok());
  // Files, keys and processes count alike: a third of each kind, keys for the rest.
  std::vector<uint32_t> files;
  for (size_t i = 0; i < kMaxHandlesPerConnection / 3; ++i) {
    files.push_back(greedy.CreateFile(u"\\Orvel\\f" + std::u16string(1, static_cast<char16_t>(u'A' + i))));
    ASSERT_NE(files.back(), rapi::kInvalidHandle) << i;
  }
  size_t held = files.size();
  auto startProcess = [&](uint32_t* error) { return greedy.CreateProcess(u"\\Orvel\\Orvel.exe", error); };
  for (; held + 2 <= 2 * kMaxHandlesPerConnection / 3; held += 2) ASSERT_EQ(startProcess(nullptr), 1) << held;
  for (; held < kMaxHandlesPerConnection; ++held) {
    uint32_t key = 0;
    ASSERT_EQ(greedy.RegOpenKey(rapi::kHkeyCurrentUser, u"", &key), 0) << held;
  }

  uint32_t error = 0, key = 0;
  EXPECT_EQ(greedy.CreateFile(u"\\Orvel\\one-more", rapi::kGenericWrite, 0, rapi::kCreateAlways, &error),
            rapi::kInvalidHandle);
  EXPECT_EQ(error, kTooManyOpenFiles);
  EXPECT_FALSE(fs::exists(root / "Orvel/one-more")) << "refused before anything was made";
  EXPECT_EQ(greedy.RegCreateKey(rapi::kHkeyCurrentUser, u"Software\\New", &key), static_cast<int32_t>(kTooManyOpenFiles));
  error = 0;
  EXPECT_EQ(startProcess(&error), 0);
  EXPECT_EQ(error, kTooManyOpenFiles);
  EXPECT_TRUE(LibraryStillServed());

  // A handle closed makes room for one.
  ASSERT_EQ(greedy.CloseHandle(files.front()), 1);
  uint32_t again = greedy.CreateFile(u"\\Orvel\\one-more");
  EXPECT_NE(again, rapi::kInvalidHandle);
  EXPECT_EQ(greedy.RegOpenKey(rapi::kHkeyCurrentUser, u"", &key), static_cast<int32_t>(kTooManyOpenFiles));
}

TEST_F(TerminalCapsTest, SessionsAreCapped) {
  Start();  // librapi holds one
  std::vector<std::unique_ptr<RawSession>> sessions;
  for (size_t i = 1; i < kMaxConnections; ++i) {
    sessions.push_back(std::make_unique<RawSession>(socketPath()));
    ASSERT_TRUE(sessions.back()->Answers()) << i;
  }
  RawSession refused(socketPath());
  EXPECT_FALSE(refused.Answers()) << "one session too many is closed at once";
  EXPECT_TRUE(LibraryStillServed());
  EXPECT_EQ(sessions.back()->Metric(4), 26);

  sessions.front().reset();  // session 2
  ASSERT_TRUE(terminal->WaitForLog("session 2 closed", 10s)) << terminal->Log();
  RawSession next(socketPath());
  EXPECT_TRUE(next.Answers()) << "room again once one ended";
}

// A PC that sends nothing, or half a request, is closed once idle for --idle-timeout.
TEST_F(TerminalCapsTest, IdleConnectionsAreClosed) {
  Start({"--idle-timeout", "300"});  // librapi is session 1
  RawSession silent(socketPath());  // session 2
  RawSession halfway(socketPath());  // session 3
  ASSERT_TRUE(silent.ok() && halfway.ok());
  const uint8_t part[] = {12, 0};  // two bytes of a frame's length, then nothing
  ASSERT_TRUE(ce::WriteAll(halfway.fd(), part).done());
  // librapi goes on working meanwhile, and is kept while it works.
  for (int id : {2, 3}) {
    while (terminal->Log().find("session " + std::to_string(id) + " closed") == std::string::npos) {
      ASSERT_TRUE(LibraryStillServed()) << terminal->Log();
    }
  }
  EXPECT_EQ(silent.Metric(4), -1);
  EXPECT_EQ(halfway.Metric(4), -1);
  EXPECT_TRUE(LibraryStillServed()) << CeGetLastError() << "\n" << terminal->Log();
}

}  // namespace
