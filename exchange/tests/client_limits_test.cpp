// The asking side's refusals: no connection, counts and requests over their limits, and
// answers that never come or cannot be framed.
#include <chrono>
#include <cstring>
#include <string>

#include "qdx/client_fixture.h"

namespace qdx::testing {
namespace {

using ClientLimitsTest = ClientFixture;

TEST_F(ClientLimitsTest, EveryFunctionRefusesWithoutAConnection) {
  Client& c = *client_;
  int32_t handle = 77;
  uint32_t length = 0;
  char text[64];
  uint8_t entry[64];
  int32_t number = 5;
  char character = 'x';
  const int results[] = {
      c.OpenFile("\\a", &handle), c.CloseFile(1), c.OpenSqlBase("b", &handle), c.CloseSqlBase(1),
      c.ReadFile(1, entry, 4), c.WriteFile(1, "ab", 2), c.SeekFile(1, 0), c.ExistFile("\\a"),
      c.ExistDir("\\d"), c.DeleteFile("\\a"), c.CreateFile("\\a"), c.RenameFile("\\a", "\\b"),
      c.CreateDir("\\d"), c.DeleteDir("\\d"), c.LengthFile(1, &length),
      c.FindFirstFile("*", &handle, entry), c.FindNextFile(1, entry),
      c.FindFirstFileFull("*", &handle, entry), c.FindNextFileFull(1, entry),
      c.FindFirstDir("*", &handle, entry), c.FindNextDir(1, entry), c.GetFileDate("\\a", text),
      c.FindClose(1), c.TrimFile(1, 0), c.PrintMessage(0, 0, "m"), c.GetServerVersion(&number),
      c.GetQdxMaxBuffer(&length), c.GetTerminalVersion(text), c.GetFreeSpace("\\", &number),
      c.ConvertTableTextToBin("a", "b"), c.ConvertSqlTableTextToBin("a", "b"),
      c.ConvertTableV3TextToBin("a", "b"), c.ConvertTableBinToText("a", "b"),
      c.ExecuteCommand("c", "p", 1, &number), c.GetDelimeter(&character),
      c.GetFuture("k", text), c.SetFuture("k", "v"), c.SetIndicator(1), c.SetMessage("m"),
      c.WriteFileToTerminal("\\nothing", "\\r"), c.ReadFileFromTerminal("\\r", "\\l")};
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], 0) << "call " << i;

  handle = 77;
  entry[0] = 'x';
  EXPECT_EQ(c.FindFirstFile("*", &handle, entry), 0);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(entry[0], 0);
  text[0] = 'x';
  EXPECT_EQ(c.GetFileDate("\\a", text), 0);
  EXPECT_EQ(text[0], '\0');
}

// Requests over a limit are refused before anything is sent: the peer's first request is the
// one that follows them.
TEST_F(ClientLimitsTest, OversizedRequestsAreNeverSent) {
  ConnectAnswering(Concat({BE(1), BE(0)}));
  std::vector<uint8_t> big(kMaxFrameLength + 1);
  EXPECT_EQ(client_->ReadFile(1, big.data(), kMaxFrameLength + 1), 0);
  EXPECT_EQ(client_->WriteFile(1, big.data(), kMaxFrameLength + 1), 0);
  // "WriteFile", its zero, handle and count take 18 bytes before the data.
  EXPECT_EQ(client_->WriteFile(1, big.data(), kClientBufferSize - 18 + 1), 0);
  std::string longPath(kClientBufferSize, 'p');
  EXPECT_EQ(client_->ExistFile(longPath.c_str()), 0);
  EXPECT_EQ(client_->RenameFile("\\a", longPath.c_str()), 0);
  EXPECT_TRUE(peer_.Requests().empty());

  // The largest that fit are sent whole.
  EXPECT_EQ(client_->WriteFile(1, big.data(), kClientBufferSize - 18), 1);
  EXPECT_EQ(client_->ReadFile(1, big.data(), 0), 1);
  std::vector<Bytes> requests = peer_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].size(), kClientBufferSize);
  EXPECT_EQ(ReadBE(requests[1], 9), 1u);
  EXPECT_EQ(requests[1].size(), 17u);
  EXPECT_EQ(ReadBE(requests[1], 13), 0u);
}

TEST_F(ClientLimitsTest, ReadOfTheLargestBlockThatFitsArrivesWhole) {
  const uint32_t count = kClientBufferSize - 8;
  ConnectTo([=](const Bytes&) {
    Bytes answer = Concat({BE(1), BE(count)});
    for (uint32_t i = 0; i < count; ++i) answer.push_back(static_cast<uint8_t>(i * 7));
    return Frame(answer);
  });
  std::vector<uint8_t> buffer(count);
  uint32_t received = 0;
  EXPECT_EQ(client_->ReadFile(1, buffer.data(), count, &received), 1);
  EXPECT_EQ(received, count);
  EXPECT_EQ(buffer[count - 1], static_cast<uint8_t>((count - 1) * 7));
}

// Every count up to 2,097,152 is asked for. A short answer succeeds; an answer longer than the
// message buffer is read through and dropped, and the next call gets its own answer.
TEST_F(ClientLimitsTest, ReadFileAsksForAnyCountAndSurvivesAnAnswerTooLarge) {
  ConnectTo([](const Bytes& request) -> std::optional<Bytes> {
    if (std::string(reinterpret_cast<const char*>(request.data())) != "ReadFile") {
      return Frame(Concat({BE(1), BE(65543)}));
    }
    const uint32_t count = ReadBE(request, 13);
    const uint32_t n = count == kMaxFrameLength ? 10 : 1200000 - 8;
    Bytes answer = Concat({BE(1), BE(n)});
    for (uint32_t i = 0; i < n; ++i) answer.push_back(static_cast<uint8_t>(i * 13));
    return Frame(answer);
  });
  std::vector<uint8_t> buffer(kMaxFrameLength, 0xEE);
  uint32_t received = 0;
  EXPECT_EQ(client_->ReadFile(1, buffer.data(), kMaxFrameLength, &received), 1);
  EXPECT_EQ(received, 10u);
  EXPECT_EQ(buffer[9], static_cast<uint8_t>(9 * 13));
  EXPECT_EQ(buffer[10], 0xEE);

  EXPECT_EQ(client_->ReadFile(1, buffer.data(), 1500000, &received), 0);
  EXPECT_EQ(received, 0u);
  int32_t version = 0;
  EXPECT_EQ(client_->GetServerVersion(&version), 1);
  EXPECT_EQ(version, 65543);
  ASSERT_EQ(peer_.Requests().size(), 3u);
  EXPECT_EQ(ReadBE(peer_.Requests()[1], 13), 1500000u);
}

// A refused length word fails the call; so does a peer that closes the link.
TEST_F(ClientLimitsTest, UnframeableAnswersFailTheCall) {
  const Bytes answers[] = {
      BE(0),                        // length 0
      BE(kMaxFrameLength + 1),      // above 2,097,152
  };
  for (const Bytes& raw : answers) {
    instance_->ClientDisconnect();
    peer_.Stop();
    ConnectTo([raw](const Bytes&) { return raw; });
    int32_t version = kMaxFrameLength;
    EXPECT_EQ(client_->GetServerVersion(&version), 0) << ReadBE(raw, 0);
    EXPECT_EQ(version, static_cast<int32_t>(kMaxFrameLength));
  }
}

TEST_F(ClientLimitsTest, PeerThatClosesFailsTheCall) {
  ConnectTo([](const Bytes&) { return std::nullopt; });
  peer_.Stop();
  EXPECT_EQ(client_->ExistFile("\\a"), 0);
}

// The transport's wait for data is the one bound on a silent peer; one real wait of a second.
TEST_F(ClientLimitsTest, SilentPeerFailsWhenTheWaitRunsOut) {
  ConnectTo([](const Bytes& request) -> std::optional<Bytes> {
    if (std::string(reinterpret_cast<const char*>(request.data())) == "ExistDir") return std::nullopt;
    return Frame(BE(1));
  }, 1000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client_->ExistDir("\\d"), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  // The link is left as it is: the next call goes out on it.
  EXPECT_EQ(client_->ExistFile("\\f"), 1);
}

TEST_F(ClientLimitsTest, CreateFileLogsItsResult) {
  ConnectAnswering(BE(0));
  EXPECT_EQ(client_->CreateFile("\\f"), 0);
  EXPECT_NE(Log().find("create res=00000000"), std::string::npos) << Log();
}

TEST_F(ClientLimitsTest, NullTextsAreRefusedWithoutSending) {
  ConnectAnswering(BE(1));
  int32_t handle = 3;
  EXPECT_EQ(client_->OpenFile(nullptr, &handle), 0);
  EXPECT_EQ(client_->RenameFile("\\a", nullptr), 0);
  EXPECT_EQ(client_->SetFuture(nullptr, "v"), 0);
  EXPECT_TRUE(peer_.Requests().empty());
}

}  // namespace
}  // namespace qdx::testing
