// What one PC may hold on ce-terminal: handles per session, sessions, idle time, and the
// descriptors of the process. At each cap the PC at it is refused, and another is still served.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <future>
#include <set>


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

// The descriptor number a process would get next: with its limit there, it gets none, until
// one below is freed.
rlim_t LowestFreeDescriptor(pid_t pid) {
  std::set<rlim_t> used;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    used.insert(std::stoul(entry.path().filename().string()));
  rlim_t free = 0;
  while (used.count(free)) ++free;
  return free;
}

// CPU time the process has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::string stat = rapi::testing::ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// An older device takes each session on a port of its own. Out of descriptors, it waits for one
// to be freed instead of trying again at once, serves the sessions it has, and lets the waiting
// PC in once one is free. The connect delay is a wait of the terminal's own that the test can
// start (an older session sits it out before its first answer): while it runs, a spinning loop
// would show.
TEST_F(TerminalCapsTest, OutOfDescriptorsAnOlderTerminalWaitsAndServesOn) {
  Start({"--older", "--connect-delay", "2000"});  // librapi is session 1
  RawSession other(socketPath());  // session 2: its first answer comes 2 s from now
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(terminal->WaitForLog("session 2 opened", 10s)) << terminal->Log();
  rlimit limit{};
  ASSERT_EQ(prlimit(terminal->pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  const rlimit unlimited = limit;
  limit.rlim_cur = LowestFreeDescriptor(terminal->pid());
  ASSERT_EQ(prlimit(terminal->pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  auto waiting = std::async(std::launch::async, [&] { return RawSession(socketPath()).Answers(); });
  ASSERT_TRUE(terminal->WaitForLog("cannot accept", 10s)) << terminal->Log();
  auto wall = std::chrono::steady_clock::now();
  long cpu = CpuTicks(terminal->pid());
  EXPECT_EQ(other.Metric(4), 26);
  double cpuMs = 1000.0 * static_cast<double>(CpuTicks(terminal->pid()) - cpu) / static_cast<double>(sysconf(_SC_CLK_TCK));
  double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count();
  EXPECT_GT(wallMs, 200) << "the delay had passed: nothing measured";
  EXPECT_LT(cpuMs, wallMs / 4) << "the terminal spun while it waited for a descriptor";
  // Those connected are served: what needs no descriptor is done, what needs one is refused.
  EXPECT_EQ(CeGetSystemMetrics(4), 26);
  EXPECT_EQ(CeCreateFile(u"\\a.txt", rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways, 0x80, 0), rapi::kInvalidHandle);
  EXPECT_EQ(CeGetLastError(), kTooManyOpenFiles);
  EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "no descriptor, no session";

  ASSERT_EQ(prlimit(terminal->pid(), RLIMIT_NOFILE, &unlimited, nullptr), 0);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waiting.get()) << "let in once a descriptor was free\n" << terminal->Log();
}

}  // namespace
