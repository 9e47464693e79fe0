// Whole-file transfers: content and progress against the library's own server, and the
// failure cases against scripted peers.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <numeric>
#include <string>

#include "client_fixture.h"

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
  // Every remote file was closed again.
  EXPECT_EQ(server_->server.objects.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BulkRoundTripTest,
    ::testing::Values(SizeCase{0, {0, 100}}, SizeCase{49999, {0, 100}}, SizeCase{50000, {0, 100}},
                      SizeCase{120000, {0, 41, 100}},
                      // 900 blocks: i * 5,000,000 leaves 32 bits after block 859.
                      SizeCase{45000000, ZeroTo100()}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return "Bytes" + std::to_string(info.param.size); });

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

TEST_F(BulkTransferTest, FailedLengthQueryClosesTheRemoteFile) {
  dir_.Write("target.bin", "keep me");
  ConnectTo([](const Bytes& request) -> std::optional<Bytes> {
    std::string name = Name(request);
    if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
    if (name == "LengthFile") return Frame(Concat({BE(0), BE(0xFFFFFFFF)}));
    return Frame(BE(1));
  });
  EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\target.bin"), 0);
  EXPECT_NE(Log().find("Cannot get file length \\r.bin"), std::string::npos);
  std::vector<Bytes> requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2], Payload("CloseFile").Number(5).bytes);
  EXPECT_EQ(HostFile("target.bin"), "keep me");
}

TEST_F(BulkTransferTest, FailedRemoteBlockKeepsWhatArrived) {
  dir_.Write("target.bin", "old content");
  ConnectToFilePeer(120000, [](uint32_t count, int call) {
    if (call == 1) return Concat({BE(0), BE(0)});
    return Concat({BE(1), BE(count), Bytes(count, 'a')});
  });
  EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\target.bin"), 0);
  EXPECT_NE(Log().find("Cannot read remote file \\r.bin"), std::string::npos);
  EXPECT_EQ(HostFile("target.bin"), std::string(50000, 'a'));
}

// A remote read that brings fewer bytes than asked, before the end, is a failure: the copy
// would otherwise be short and shifted.
TEST_F(BulkTransferTest, ShortRemoteReadFailsTheTransfer) {
  ConnectToFilePeer(120000, [](uint32_t count, int call) {
    uint32_t n = call == 1 ? count - 1 : count;
    return Concat({BE(1), BE(n), Bytes(n, 'b')});
  });
  EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\target.bin"), 0);
  EXPECT_NE(Log().find("Cannot read remote file \\r.bin"), std::string::npos);
  EXPECT_EQ(HostFile("target.bin"), std::string(50000, 'b'));
  EXPECT_EQ(RecordedIndicator::values, (std::vector<int>{0, 41}));
}

TEST_F(BulkTransferTest, ShortLastRemoteBlockFailsToo) {
  ConnectToFilePeer(120000, [](uint32_t count, int call) {
    uint32_t n = call == 2 ? 0 : count;  // an early end of file
    return Concat({BE(1), BE(n), Bytes(n, 'c')});
  });
  EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\target.bin"), 0);
  EXPECT_EQ(HostFile("target.bin"), std::string(100000, 'c'));
}

TEST_F(BulkTransferTest, FailedRemoteWriteStopsTheTransfer) {
  dir_.Write("f.bin", Pattern(120000));
  ConnectTo([](const Bytes& request) -> std::optional<Bytes> {
    std::string name = Name(request);
    if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
    if (name == "WriteFile") return Frame(Concat({BE(0), BE(0)}));
    return Frame(BE(1));
  });
  EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\r.bin"), 0);
  EXPECT_NE(Log().find("Cannot write remote file \\r.bin"), std::string::npos);
  std::vector<Bytes> requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 3u);  // create, open, the one failed block
  EXPECT_EQ(Name(requests[2]), "WriteFile");
}

// The source shrinks while it is sent: the short local read fails the transfer instead of
// sending stale bytes as the rest of the file.
TEST_F(BulkTransferTest, ShortLocalReadFailsTheTransfer) {
  std::filesystem::path source = dir_.Write("f.bin", Pattern(120000));
  RecordedIndicator::hook = [source](int value) {
    if (value == 41) std::filesystem::resize_file(source, 60000);
  };
  ConnectToOwnServer();
  EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\r.bin"), 0);
  EXPECT_NE(Log().find("Cannot read \\f.bin"), std::string::npos) << Log();
  EXPECT_EQ(HostFile("r.bin"), Pattern(50000));
}

// The local disk refuses the second block: the transfer fails and keeps the first.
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
  EXPECT_EQ(HostFile("target.bin").substr(0, 50000), std::string(50000, 'd'));
}

}  // namespace
}  // namespace qdx::testing
