// Whole-file transfers: content and progress against the library's own server, and the
// failure cases against scripted peers.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <numeric>
#include <string>

#include "qdx/client_fixture.h"

namespace qdx::testing {
namespace {

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = static_cast<char>(x);
  }
  return data;
}

std::string Name(const Bytes& request) { return std::string(reinterpret_cast<const char*>(request.data())); }

std::vector<int> ZeroTo100() {
  std::vector<int> v(101);
  std::iota(v.begin(), v.end(), 0);
  return v;
}

class BulkTransferTest : public ClientFixture {
 protected:
  ~BulkTransferTest() override {
    instance_->ClientDisconnect();
    relay_.Stop();
    if (serverResult_.valid()) serverResult_.wait();
  }

  // The library's own server in this process, joined to the client through the relay.
  void ConnectToOwnServer() {
    server_ = std::make_unique<LibraryInstance>(serverCallbacks_);
    // Generous: the server waits this long for each request while the test checks files.
    AimAt(*server_, listener_.port(), 120000);
    serverResult_ = std::async(std::launch::async, [this] { return server_->ServerQDX(); });
    int serverSide = listener_.Accept();
    ASSERT_GE(serverSide, 0);
    AimAt(*instance_, listener_.port(), 20000);
    ASSERT_EQ(instance_->ClientConnect(), 1);
    int clientSide = listener_.Accept();
    ASSERT_GE(clientSide, 0);
    ASSERT_EQ(instance_->WaitConnect(5000), 1);
    relay_.Start(serverSide, clientSide);
  }

  // A peer that holds one remote file of `size` bytes and answers reads through `read`.
  void ConnectToFilePeer(uint32_t size, std::function<Bytes(uint32_t count, int call)> read) {
    auto calls = std::make_shared<int>(0);
    ConnectTo([=](const Bytes& request) -> std::optional<Bytes> {
      std::string name = Name(request);
      if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
      if (name == "LengthFile") return Frame(Concat({BE(1), BE(size)}));
      if (name == "ReadFile") return Frame(read(ReadBE(request, name.size() + 5), (*calls)++));
      return Frame(BE(1));
    });
  }

  // Files of a transfer under way that were never put in place.
  int LeftBehind() {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.path().filename().string().find(".qdx-") != std::string::npos) ++count;
    }
    return count;
  }

  HostCallbacks serverCallbacks_;
  std::unique_ptr<LibraryInstance> server_;
  std::future<int32_t> serverResult_;
  Relay relay_;
};

struct SizeCase {
  uint32_t size;
  std::vector<int> reports;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size << " bytes"; }

class BulkRoundTripTest : public BulkTransferTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BulkRoundTripTest, CopiesAreIdenticalAndProgressIsReported) {
  const SizeCase& c = GetParam();
  const std::string data = Pattern(c.size);
  dir_.Write("local/f.bin", data);
  std::filesystem::create_directories(dir_ / "remote");
  std::filesystem::create_directories(dir_ / "back");
  ConnectToOwnServer();

  EXPECT_EQ(client_->WriteFileToTerminal("\\local\\f.bin", "\\remote\\f.bin"), 1) << Log();
  EXPECT_TRUE(HostFile("remote/f.bin") == data) << "remote copy differs";
  EXPECT_EQ(RecordedIndicator::values, c.reports);

  RecordedIndicator::values.clear();
  EXPECT_EQ(client_->ReadFileFromTerminal("\\remote\\f.bin", "\\back\\f.bin"), 1) << Log();
  EXPECT_TRUE(HostFile("back/f.bin") == data) << "local copy differs";
  EXPECT_EQ(RecordedIndicator::values, c.reports);
  EXPECT_EQ(DescriptorsOpenUnder(dir_.path()), 0u) << "a copy was left open on one side";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BulkRoundTripTest,
    ::testing::Values(SizeCase{0, {0, 100}}, SizeCase{49999, {0, 100}}, SizeCase{50000, {0, 100}},
                      SizeCase{120000, {0, 41, 100}},
                      // 900 blocks: i * 5,000,000 leaves 32 bits after block 859.
                      SizeCase{45000000, ZeroTo100()}),
    [](const ::testing::TestParamInfo<SizeCase>& tested) { return "Bytes" + std::to_string(tested.param.size); });

TEST_F(BulkTransferTest, NoIndicatorIsNeeded) {
  callbacks_.indicator = nullptr;
  dir_.Write("f.bin", Pattern(60000));
  ConnectToOwnServer();
  EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\g.bin"), 1);
  EXPECT_EQ(HostFile("g.bin"), Pattern(60000));
  EXPECT_TRUE(RecordedIndicator::values.empty());
}

TEST_F(BulkTransferTest, ReadOnlySourceIsNotSent) {
  std::filesystem::path source = dir_.Write("ro.bin", "data");
  chmod(source.c_str(), 0444);
  ConnectToOwnServer();
  EXPECT_EQ(client_->WriteFileToTerminal("\\ro.bin", "\\copy.bin"), 0);
  EXPECT_NE(Log().find("Cannot open \\ro.bin"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "copy.bin"));
  EXPECT_TRUE(RecordedIndicator::values.empty());
}

TEST_F(BulkTransferTest, LocalPathsOverTheLimitAreRefused) {
  // "\" + 150 + "\" + name: 299 characters fit, 300 do not.
  const std::string folder(150, 'd');
  const std::string fits = "\\" + folder + "\\" + std::string(147, 'f');
  const std::string over = "\\" + folder + "\\" + std::string(148, 'f');
  ASSERT_EQ(fits.size(), 299u);
  dir_.Write(fits.substr(1).replace(150, 1, "/"), "x");
  dir_.Write(over.substr(1).replace(150, 1, "/"), "x");
  ConnectToOwnServer();
  EXPECT_EQ(client_->WriteFileToTerminal(fits.c_str(), "\\a.bin"), 1) << Log();
  EXPECT_EQ(client_->WriteFileToTerminal(over.c_str(), "\\b.bin"), 0);
  EXPECT_EQ(client_->ReadFileFromTerminal("\\a.bin", over.c_str()), 0);
  EXPECT_NE(Log().find("Cannot open " + over), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.bin"));
  EXPECT_EQ(HostFile(over.substr(1).replace(150, 1, "/")), "x");
}

TEST_F(BulkTransferTest, WithoutAConnectionNothingChanges) {
  dir_.Write("f.bin", "local");
  EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\r.bin"), 0);
  EXPECT_NE(Log().find("Cannot create remote file \\r.bin"), std::string::npos) << Log();
  EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\f.bin"), 0);
  EXPECT_NE(Log().find("Cannot open remote file \\r.bin"), std::string::npos) << Log();
  EXPECT_EQ(HostFile("f.bin"), "local");
}

TEST_F(BulkTransferTest, MissingRemoteFileLeavesTheLocalTargetAlone) {
  dir_.Write("target.bin", "keep me");
  ConnectToOwnServer();
  EXPECT_EQ(client_->ReadFileFromTerminal("\\missing.bin", "\\target.bin"), 0);
  EXPECT_NE(Log().find("Cannot open remote file \\missing.bin"), std::string::npos);
  EXPECT_EQ(HostFile("target.bin"), "keep me");
}

// A length answer that fails, or that carries no length at all: the transfer cannot know the
// size, closes the remote file and leaves the local one alone.
TEST_F(BulkTransferTest, UnknownLengthClosesTheRemoteFile) {
  for (const Bytes& lengthAnswer : {Concat({BE(0), BE(0xFFFFFFFF)}), BE(1)}) {
    instance_->ClientDisconnect();
    peer_.Stop();
    dir_.Write("target.bin", "keep me");
    const size_t mark = Log().size();
    const size_t before = peer_.Requests().size();
    ConnectTo([lengthAnswer](const Bytes& request) -> std::optional<Bytes> {
      std::string name = Name(request);
      if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
      if (name == "LengthFile") return Frame(lengthAnswer);
      return Frame(BE(1));
    });
    EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\target.bin"), 0);
    EXPECT_NE(Log().find("Cannot get file length \\r.bin", mark), std::string::npos);
    std::vector<Bytes> requests = peer_.Requests();
    ASSERT_EQ(requests.size() - before, 3u);
    EXPECT_EQ(requests.back(), Payload("CloseFile").Number(5).bytes);
    EXPECT_EQ(HostFile("target.bin"), "keep me");
    EXPECT_TRUE(RecordedIndicator::values.empty());
  }
}

// A fetch that fails after blocks have arrived keeps the old local file, and leaves nothing
// of the new one behind: a failed block, a short block, an early end of the file.
TEST_F(BulkTransferTest, FailedFetchKeepsTheOldLocalFile) {
  struct Case {
    const char* what;
    std::function<Bytes(uint32_t count, int call)> read;
    std::vector<int> reports;
  };
  const Case cases[] = {
      {"failed block",
       [](uint32_t count, int call) {
         return call == 1 ? Concat({BE(0), BE(0)}) : Concat({BE(1), BE(count), Bytes(count, 'a')});
       },
       {0, 41}},
      {"short block",
       [](uint32_t count, int call) {
         uint32_t n = call == 1 ? count - 1 : count;
         return Concat({BE(1), BE(n), Bytes(n, 'b')});
       },
       {0, 41}},
      {"early end",
       [](uint32_t count, int call) {
         uint32_t n = call == 2 ? 0 : count;
         return Concat({BE(1), BE(n), Bytes(n, 'c')});
       },
       {0, 41}},
  };
  for (const Case& c : cases) {
    instance_->ClientDisconnect();
    peer_.Stop();
    RecordedIndicator::values.clear();
    dir_.Write("target.bin", "old content");
    const size_t mark = Log().size();
    ConnectToFilePeer(120000, c.read);
    EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\target.bin"), 0) << c.what;
    EXPECT_NE(Log().find("Cannot read remote file \\r.bin", mark), std::string::npos) << c.what;
    EXPECT_EQ(HostFile("target.bin"), "old content") << c.what;
    EXPECT_EQ(RecordedIndicator::values, c.reports) << c.what;
    EXPECT_EQ(LeftBehind(), 0) << c.what;
  }
}

TEST_F(BulkTransferTest, FailedRemoteWriteStopsTheTransfer) {
  dir_.Write("f.bin", Pattern(120000));
  ConnectTo([](const Bytes& request) -> std::optional<Bytes> {
    std::string name = Name(request);
    if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
    if (name == "WriteFile") return Frame(Concat({BE(0), BE(0)}));
    if (name == "LengthFile") return Frame(Concat({BE(1), BE(4242)}));
    return Frame(BE(1));
  });
  EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\r.bin"), 0);
  EXPECT_NE(Log().find("Cannot write remote file \\r.bin"), std::string::npos);
  EXPECT_EQ(RecordedIndicator::values, (std::vector<int>{0}));
  // Every answer owed was read: the next call gets its own.
  uint32_t length = 0;
  EXPECT_EQ(client_->LengthFile(5, &length), 1);
  EXPECT_EQ(length, 4242u);
  std::vector<Bytes> requests = peer_.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(Name(requests[2]), "WriteFile");
  EXPECT_EQ(Name(requests.back()), "LengthFile");
  // No close: the peer keeps the file open, as after any failed block.
  for (const Bytes& r : requests) EXPECT_NE(Name(r), "CloseFile");
}

// The source shrinks while it is sent: the short local read fails the transfer instead of
// sending stale bytes as the rest of the file; what was sent before is judged first.
TEST_F(BulkTransferTest, ShortLocalReadFailsTheTransfer) {
  std::filesystem::path source = dir_.Write("f.bin", Pattern(2500000));
  RecordedIndicator::hook = [source](int value) {
    if (value == 10) std::filesystem::resize_file(source, 600000);
  };
  ConnectToOwnServer();
  EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\r.bin"), 0);
  EXPECT_NE(Log().find("Cannot read \\f.bin"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("Cannot write remote file"), std::string::npos) << Log();
  std::string copy = HostFile("r.bin");
  EXPECT_LT(copy.size(), 2500000u);
  EXPECT_TRUE(copy == Pattern(2500000).substr(0, copy.size())) << "stale bytes were sent";
}

// The local disk refuses the second block: the transfer fails, and neither the target nor a
// partial file is left.
TEST_F(BulkTransferTest, FailedLocalWriteFailsTheTransfer) {
  ConnectToFilePeer(120000, [](uint32_t count, int) {
    return Concat({BE(1), BE(count), Bytes(count, 'd')});
  });
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit limit{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = 70000;
  setrlimit(RLIMIT_FSIZE, &limit);
  int32_t result = client_->ReadFileFromTerminal("\\r.bin", "\\target.bin");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_NE(Log().find("Cannot write \\target.bin"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target.bin"));
  EXPECT_EQ(LeftBehind(), 0);
  // The answers still owed were read: the link serves the next call.
  uint32_t length = 0;
  EXPECT_EQ(client_->LengthFile(5, &length), 1);
  EXPECT_EQ(length, 120000u);
}

}  // namespace
}  // namespace qdx::testing
