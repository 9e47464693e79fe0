// Whole-file transfers with a window of block requests in flight, over a slow link (the link
// relay between the client and the peer): answers that come late but in order, a failed or
// short block inside a window, a peer that closes inside a window, and the library's own
// server, which reads one request at a time.
#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "qdx/client_fixture.h"
#include "ce/link_relay.h"

namespace qdx::testing {
namespace {

constexpr uint32_t kFileSize = 520000;  // 10 full blocks and 20,000 bytes
constexpr uint32_t kWindowBlocks = 4;
const std::vector<int> kAllReports = {0, 9, 19, 28, 38, 48, 57, 67, 76, 86, 100};

std::string Name(const Bytes& request) { return std::string(reinterpret_cast<const char*>(request.data())); }

std::string Content(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 29 + (i >> 10));
  return data;
}

// Offsets in the block requests: "WriteFile", its zero, handle, count, data; "ReadFile", its
// zero, handle, count.
constexpr size_t kWriteCount = 14, kWriteData = 18, kReadCount = 13;

class PipelinedTransferTest : public ClientFixture {
 protected:
  PipelinedTransferTest() { instance_->transferWindowBytes = kWindowBlocks * kTransferChunk; }
  ~PipelinedTransferTest() override {
    instance_->ClientDisconnect();
    peer_.Stop();
    if (relay_) relay_->Stop();
    if (served_.valid()) served_.wait();
  }

  // The client reaches the peer through a relay that delays each direction by half of
  // `roundTripMs`; the window is sized from that round trip (and capped at 4 blocks).
  void ConnectThroughSlowLink(ScriptedPeer::Responder responder, double roundTripMs = 10) {
    StartRelay(roundTripMs);
    AimAt(*instance_, relay_->port());
    ASSERT_EQ(instance_->ClientConnect(), 1);
    peerFd_ = listener_.Accept();
    ASSERT_GE(peerFd_, 0);
    ASSERT_EQ(instance_->WaitConnect(5000), 1);
    peer_.Start(peerFd_, std::move(responder));
  }

  void StartRelay(double roundTripMs) {
    relay_ = std::make_unique<link_relay::LinkRelay>(
        link_relay::LinkShape::FromRoundTrip(roundTripMs, 0), "127.0.0.1", listener_.port());
    std::string error;
    ASSERT_TRUE(relay_->Start(&error)) << error;
  }

  // A peer that holds one remote file: `content` for reads, `*written` collects writes. The
  // answer of block `failing` is `failure` (nullopt: the peer closes the link instead).
  ScriptedPeer::Responder FilePeer(std::string content, std::shared_ptr<std::string> written,
                                   int failing = -1,
                                   std::function<std::optional<Bytes>(uint32_t count)> failure = {}) {
    auto blocks = std::make_shared<int>(0);
    auto offset = std::make_shared<size_t>(0);
    return [=, this](const Bytes& request) -> std::optional<Bytes> {
      std::string name = Name(request);
      if (name == "OpenFile") return Frame(Concat({BE(1), BE(5)}));
      if (name == "LengthFile") return Frame(Concat({BE(1), BE(static_cast<uint32_t>(content.size()))}));
      if (name != "WriteFile" && name != "ReadFile") return Frame(BE(1));
      const bool write = name == "WriteFile";
      const uint32_t count = ReadBE(request, write ? kWriteCount : kReadCount);
      if ((*blocks)++ == failing) {
        std::optional<Bytes> answer = failure(count);
        if (!answer) shutdown(peerFd_, SHUT_RDWR);
        return answer ? std::optional<Bytes>(Frame(*answer)) : std::nullopt;
      }
      if (write) {
        written->append(request.begin() + kWriteData, request.end());
        return Frame(Concat({BE(1), BE(count)}));
      }
      std::string block = content.substr(*offset, count);
      *offset += block.size();
      return Frame(Concat({BE(1), BE(static_cast<uint32_t>(block.size())), Str(block, false)}));
    };
  }

  int LeftBehind() {
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.path().filename().string().find(".qdx-") != std::string::npos) ++count;
    }
    return count;
  }

  std::unique_ptr<link_relay::LinkRelay> relay_;
  int peerFd_ = -1;
  HostCallbacks serverCallbacks_;
  std::unique_ptr<LibraryInstance> server_;
  std::future<int32_t> served_;
};

// The peer answers each block only once the next block request has arrived (all of them at the
// end of the file): a client that waited for each answer would get none. The window follows
// the rate its answers come back at, and over a slow answering side (the sanitizer trees) it
// may shrink to two blocks, never below: a peer that held more would stall it by design.
TEST_F(PipelinedTransferTest, AnswersThatComeLateButInOrder) {
  const std::string content = Content(kFileSize);
  for (bool put : {true, false}) {
    instance_->ClientDisconnect();
    peer_.Stop();
    RecordedIndicator::values.clear();
    auto written = std::make_shared<std::string>();
    auto held = std::make_shared<std::vector<Bytes>>();
    auto moved = std::make_shared<size_t>(0);
    ScriptedPeer::Responder answer = FilePeer(content, written);
    ConnectThroughSlowLink([=](const Bytes& request) -> std::optional<Bytes> {
      std::string name = Name(request);
      std::optional<Bytes> reply = answer(request);
      if (name != "WriteFile" && name != "ReadFile") return reply;
      held->push_back(*reply);
      *moved += ReadBE(request, name == "WriteFile" ? kWriteCount : kReadCount);
      Bytes out;
      while (!held->empty() && (held->size() >= 2 || *moved == kFileSize)) {
        out.insert(out.end(), held->front().begin(), held->front().end());
        held->erase(held->begin());
      }
      return out.empty() ? std::nullopt : std::optional<Bytes>(out);
    });
    if (put) {
      dir_.Write("f.bin", content);
      EXPECT_EQ(client_->WriteFileToTerminal("\\f.bin", "\\r.bin"), 1) << Log();
      EXPECT_TRUE(*written == content) << "the peer got other bytes";
    } else {
      EXPECT_EQ(client_->ReadFileFromTerminal("\\r.bin", "\\g.bin"), 1) << Log();
      EXPECT_TRUE(HostFile("g.bin") == content) << "the local copy differs";
    }
    EXPECT_EQ(RecordedIndicator::values, kAllReports);
    uint32_t length = 0;
    EXPECT_EQ(client_->LengthFile(5, &length), 1);
    EXPECT_EQ(length, kFileSize);
  }
}

struct FailureCase {
  const char* what;
  bool put;
  std::function<std::optional<Bytes>(uint32_t count)> answer;  // nullopt: the link closes
  const char* log;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class WindowFailureTest : public PipelinedTransferTest,
                          public ::testing::WithParamInterface<FailureCase> {};

// Block 2 of 11 fails while the next blocks are already on their way: the transfer fails with
// its one message after the reports of blocks 0 and 1, a fetched file keeps its old content,
// and where the link stays open the next call gets its own answer.
TEST_P(WindowFailureTest, FirstFailedBlockFailsTheTransfer) {
  const FailureCase& c = GetParam();
  const std::string content = Content(kFileSize);
  auto written = std::make_shared<std::string>();
  ConnectThroughSlowLink(FilePeer(content, written, 2, c.answer));
  dir_.Write("f.bin", content);
  dir_.Write("target.bin", "old content");
  int32_t result = c.put ? client_->WriteFileToTerminal("\\f.bin", "\\r.bin")
                         : client_->ReadFileFromTerminal("\\r.bin", "\\target.bin");
  EXPECT_EQ(result, 0);
  EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
  EXPECT_EQ(RecordedIndicator::values, (std::vector<int>{0, 9, 19}));
  EXPECT_EQ(HostFile("target.bin"), "old content");
  EXPECT_EQ(LeftBehind(), 0);
  if (c.answer(50000)) {
    uint32_t length = 0;
    EXPECT_EQ(client_->LengthFile(5, &length), 1);
    EXPECT_EQ(length, kFileSize) << "a block's answer was taken for the next call's";
  }
  // The requests sent ahead are bounded by the window.
  int blockRequests = 0;
  for (const Bytes& r : peer_.Requests()) blockRequests += Name(r) == "WriteFile" || Name(r) == "ReadFile";
  EXPECT_LE(blockRequests, static_cast<int>(2 + kWindowBlocks));
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, WindowFailureTest,
    ::testing::Values(
        FailureCase{"put_failed", true, [](uint32_t) { return Concat({BE(0), BE(0)}); },
                    "Cannot write remote file \\r.bin"},
        FailureCase{"put_short", true, [](uint32_t n) { return Concat({BE(1), BE(n - 1)}); },
                    "Cannot write remote file \\r.bin"},
        FailureCase{"put_closed", true, [](uint32_t) { return std::optional<Bytes>(); },
                    "Cannot write remote file \\r.bin"},
        FailureCase{"get_failed", false, [](uint32_t) { return Concat({BE(0), BE(0)}); },
                    "Cannot read remote file \\r.bin"},
        FailureCase{"get_closed", false, [](uint32_t) { return std::optional<Bytes>(); },
                    "Cannot read remote file \\r.bin"}),
    [](const ::testing::TestParamInfo<FailureCase>& tested) { return std::string(tested.param.what); });

// RemWriteFile alone keeps its rule: the written count of the answer is not looked at.
TEST_F(PipelinedTransferTest, SingleWriteIgnoresTheWrittenCount) {
  ConnectTo([](const Bytes&) { return Frame(Concat({BE(1), BE(3)})); });
  EXPECT_EQ(client_->WriteFile(5, "0123456789", 10), 1);
}

// The library's own server answers one request after another; the client keeps its window of
// requests waiting in the link in front of it.
TEST_F(PipelinedTransferTest, OwnServerServesAWindowOfRequests) {
  instance_->transferWindowBytes = kDefaultWindowBytes;
  const std::string content = Content(2600000);  // 52 blocks
  dir_.Write("local/f.bin", content);
  std::filesystem::create_directories(dir_ / "remote");
  server_ = std::make_unique<LibraryInstance>(serverCallbacks_);
  StartRelay(20);
  AimAt(*server_, relay_->port(), 60000);
  served_ = std::async(std::launch::async, [this] { return server_->ServerQDX(); });
  int serverSide = listener_.Accept();
  ASSERT_GE(serverSide, 0);
  AimAt(*instance_, listener_.port(), 20000);
  ASSERT_EQ(instance_->ClientConnect(), 1);
  int clientSide = listener_.Accept();
  ASSERT_GE(clientSide, 0);
  ASSERT_EQ(instance_->WaitConnect(5000), 1);
  Relay joined;
  joined.Start(serverSide, clientSide);

  EXPECT_EQ(client_->WriteFileToTerminal("\\local\\f.bin", "\\remote\\f.bin"), 1) << Log();
  EXPECT_TRUE(HostFile("remote/f.bin") == content) << "the remote copy differs";
  // 0, a new percentage after each of the first 51 blocks, 100.
  EXPECT_EQ(RecordedIndicator::values.size(), 53u);
  RecordedIndicator::values.clear();
  EXPECT_EQ(client_->ReadFileFromTerminal("\\remote\\f.bin", "\\local\\back.bin"), 1) << Log();
  EXPECT_TRUE(HostFile("local/back.bin") == content) << "the local copy differs";
  EXPECT_EQ(RecordedIndicator::values.front(), 0);
  EXPECT_EQ(RecordedIndicator::values.back(), 100);
  EXPECT_EQ(DescriptorsOpenUnder(dir_.path()), 0u) << "a copy was left open on one side";
  instance_->ClientDisconnect();
  joined.Stop();
}

}  // namespace
}  // namespace qdx::testing
