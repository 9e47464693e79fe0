// The answering side under a misbehaving peer: hang-ups at every byte of a request and of an
// answer, a stall after the length word, a peer that stops reading, one that trickles a frame,
// refused length words, a flood of unknown names and a peer that leaves 100 objects open. After
// each, the next connection is served normally and the process holds no more descriptors than
// before.
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "exchange_session.h"
#include "process_usage.h"

namespace reliability {
namespace {

using qdx::testing::BE;
using qdx::testing::Concat;
using qdx::testing::ReadAll;
using qdx::testing::ReadBE;
using qdx::testing::SeesClose;
using qdx::testing::WriteAll;

Bytes Frame(const Payload& p) { return Concat({BE(static_cast<uint32_t>(p.bytes.size())), p.bytes}); }

class ReliabilityExchange : public ExchangeSessions {
 protected:
  void SetUp() override {
    ExpectHealthySession();  // warms up whatever the first connection makes once
    descriptorsBefore_ = OpenDescriptorCount();
  }
  void TearDown() override {
    ExpectHealthySession();
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore_) << "descriptors left behind";
  }
  size_t descriptorsBefore_ = 0;
};

TEST_F(ReliabilityExchange, PeerHangsUpAtEveryByteOfARequest) {
  // A file opened, written and searched: a cut anywhere leaves nothing open.
  Bytes stream = Concat({Frame(Payload("OpenFile").Text("\\data.txt")),
                         Frame(Payload("FindFirstFile").Text("\\*.*")),
                         Frame(Payload("WriteFile").Number(0).Number(6).Raw("abcdef"))});
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    int peer = Begin();
    ASSERT_TRUE(WriteAll(peer, stream.data(), cut));
    // Answers that were due are left unread; the hang-up is what the library must survive.
    shutdown(peer, SHUT_WR);
    ASSERT_TRUE(End()) << "cut at byte " << cut;
    EXPECT_EQ(instance_->server.objects.count(), 0u) << "cut at byte " << cut;
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore_) << "cut at byte " << cut;
  }
}

TEST_F(ReliabilityExchange, PeerHangsUpAtEveryByteOfAnAnswer) {
  // The answer to a 3000-byte read is 8 + 3000 bytes; the peer leaves after taking `cut` of them
  // (steps of 97 bytes cover every stretch of it, the first and last bytes included).
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut < 3012; cut += (cut < 12 || cut > 2996) ? 1 : 97) cuts.push_back(cut);
  for (size_t cut : cuts) {
    int peer = Begin();
    Bytes open = Exchange(Payload("OpenFile").Text("\\data.txt"));
    ASSERT_EQ(ReadBE(open, 0), 1u);
    Bytes request = Frame(Payload("ReadFile").Number(ReadBE(open, 4)).Number(3000));
    ASSERT_TRUE(WriteAll(peer, request.data(), request.size()));
    std::vector<uint8_t> part(cut);
    ASSERT_TRUE(ReadAll(peer, part.data(), cut)) << "cut at byte " << cut;
    ASSERT_TRUE(End()) << "cut at byte " << cut;
    EXPECT_EQ(instance_->server.objects.count(), 0u);
  }
}

TEST_F(ReliabilityExchange, AnswerLargerThanTheSocketBuffersToAPeerThatLeaves) {
  // The library's send fails half-way (a broken pipe, not a signal that ends the process).
  dir_.Write("big.bin", std::string(1000000, 'b'));
  int peer = Begin();
  Bytes open = Exchange(Payload("OpenFile").Text("\\big.bin"));
  ASSERT_EQ(ReadBE(open, 0), 1u);
  Bytes request = Frame(Payload("ReadFile").Number(ReadBE(open, 4)).Number(1000000));
  ASSERT_TRUE(WriteAll(peer, request.data(), request.size()));
  uint8_t word[4];
  ASSERT_TRUE(ReadAll(peer, word, sizeof word));
  linger hard{1, 0};  // reset the link instead of a polite close
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  EXPECT_TRUE(End());
}

TEST_F(ReliabilityExchange, PeerStallsAfterTheLengthWord) {
  instance_->SetConnectTimeout(1000);
  int peer = Begin();
  Bytes word = BE(16);
  ASSERT_TRUE(WriteAll(peer, word.data(), word.size()));
  // No hang-up from the peer: the library's own wait for data must end the session.
  EXPECT_TRUE(SeesClose(peer, 30000)) << "the library kept waiting for a stalled peer";
  EXPECT_TRUE(End());
  instance_->SetConnectTimeout(5000);
}

// Hostile peers that keep the link alive: the library must still end the session on its own
// within about one timeout, and free everything.
class ReliabilityExchangeHoldingPeers : public ReliabilityExchange {
 protected:
  // True when ServerQDX ended on its own within `seconds`; else the test's hang-up frees it.
  bool EndsWithin(int seconds) {
    if (result_.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return true;
    shutdown(peer_.get(), SHUT_RDWR);
    return false;
  }
};

TEST_F(ReliabilityExchangeHoldingPeers, PeerThatStopsReadingAnswers) {
  instance_->SetConnectTimeout(2000);
  dir_.Write("big.bin", std::string(1000000, 'b'));
  int peer = Begin();
  Bytes open = Exchange(Payload("OpenFile").Text("\\big.bin"));
  ASSERT_EQ(ReadBE(open, 0), 1u);
  const uint32_t handle = ReadBE(open, 4);
  // Forty 1 MB answers asked for, none taken: far beyond what the socket buffers hold.
  Bytes requests;
  for (int i = 0; i < 40; ++i) {
    requests = Concat({requests, Frame(Payload("SeekFile").Number(handle).Number(0)),
                       Frame(Payload("ReadFile").Number(handle).Number(1000000))});
  }
  ASSERT_TRUE(WriteAll(peer, requests.data(), requests.size()));
  EXPECT_TRUE(EndsWithin(15)) << "a send to a peer that reads nothing never ended";
  EXPECT_TRUE(End());
  EXPECT_EQ(instance_->server.objects.count(), 0u);
  instance_->SetConnectTimeout(5000);
}

TEST_F(ReliabilityExchangeHoldingPeers, PeerThatTricklesAFrame) {
  // One byte every 2 s: each wait for data is met, the frame never completes.
  instance_->SetConnectTimeout(3000);
  int peer = Begin();
  Bytes frame = Frame(Payload("ExistFile").Text("\\" + std::string(90, 'x')));
  size_t sent = 0;
  for (; sent < 12 && sent < frame.size(); ++sent) {
    if (send(peer, frame.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
    if (result_.wait_for(std::chrono::seconds(2)) == std::future_status::ready) break;
  }
  // The whole frame is due within one timeout (3 s) of its first byte.
  EXPECT_LE(sent, 4u) << "the library waited for a trickling frame for " << 2 * sent << " s";
  EXPECT_TRUE(EndsWithin(5));
  EXPECT_TRUE(End());
  instance_->SetConnectTimeout(5000);
}

TEST_F(ReliabilityExchangeHoldingPeers, APeerThatPausesBetweenAndWithinFramesIsServedAsBefore) {
  // The deadline starts with a frame's first byte: the pause before it is the usual wait.
  instance_->SetConnectTimeout(2000);
  int peer = Begin();
  EXPECT_EQ(Exchange(Payload("CONNECT")), (Bytes{'O', 'K'}));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Bytes frame = Frame(Payload("ExistFile").Text("\\data.txt"));
  ASSERT_TRUE(WriteAll(peer, frame.data(), 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(WriteAll(peer, frame.data() + 3, frame.size() - 3));
  Bytes answer;
  EXPECT_TRUE(qdx::testing::ReceiveFrameFrom(peer, &answer));
  EXPECT_EQ(answer, BE(1));
  EXPECT_TRUE(End());
  instance_->SetConnectTimeout(5000);
}

TEST_F(ReliabilityExchange, RefusedLengthWordsEndTheSession) {
  struct Case {
    uint32_t length;
    const char* why;
  };
  const Case cases[] = {{0, "zero"},
                        {0x200001, "above 0x200000"},
                        {1500000, "above the message buffer"},
                        {1049577, "one byte above the message buffer"},
                        {0xFFFFFFFF, "all ones"}};
  for (const Case& c : cases) {
    int peer = Begin();
    Bytes frame = Concat({BE(c.length), Bytes(64, 'x')});
    ASSERT_TRUE(WriteAll(peer, frame.data(), frame.size()));
    EXPECT_TRUE(SeesClose(peer)) << c.why << ": the library answered or kept the link";
    EXPECT_TRUE(End()) << c.why;
  }
}

TEST_F(ReliabilityExchange, FloodOfUnknownNamesGetsNoAnswersThenConnectIsAnswered) {
  int peer = Begin();
  Bytes flood;
  for (int i = 0; i < 10000; ++i) {
    Bytes f = Frame(Payload(i % 3 == 0 ? "openfile" : (i % 3 == 1 ? "Nonsense" + std::to_string(i) : "CONNECTX"))
                        .Number(static_cast<uint32_t>(i)));
    flood.insert(flood.end(), f.begin(), f.end());
  }
  Bytes noZero = Frame(Payload("x").Raw("no zero byte"));
  noZero.erase(noZero.begin() + 5);  // the name's zero byte: the payload has none now
  noZero[3] = static_cast<uint8_t>(noZero[3] - 1);
  flood.insert(flood.end(), noZero.begin(), noZero.end());
  ASSERT_TRUE(WriteAll(peer, flood.data(), flood.size()));
  // The first answer on the link must be the one to CONNECT.
  EXPECT_EQ(Exchange(Payload("CONNECT")), (Bytes{'O', 'K'}));
  EXPECT_TRUE(End());
}

TEST_F(ReliabilityExchange, HundredOpenObjectsThenTheLinkDrops) {
  for (int i = 0; i < 60; ++i) dir_.Write("many/f" + std::to_string(i) + ".txt", "x");
  int peer = Begin();
  size_t descriptorsSession = OpenDescriptorCount();
  for (int i = 0; i < 60; ++i) {
    Bytes a = Exchange(Payload("OpenFile").Text("\\many\\f" + std::to_string(i) + ".txt"));
    ASSERT_EQ(ReadBE(a, 0), 1u) << i;
  }
  for (int i = 0; i < 40; ++i) {
    Bytes a = Exchange(Payload("FindFirstFile").Text("\\many\\*.txt"));
    ASSERT_EQ(ReadBE(a, 0), 1u) << i;
  }
  EXPECT_EQ(instance_->server.objects.count(), 100u);
  // The 101st is refused and leaves nothing open.
  Bytes refusedFile = Exchange(Payload("OpenFile").Text("\\data.txt"));
  EXPECT_EQ(ReadBE(refusedFile, 0), 0u);
  EXPECT_EQ(ReadBE(refusedFile, 4), 0xFFFFFFFFu);
  Bytes refusedSearch = Exchange(Payload("FindFirstFile").Text("\\*.*"));
  EXPECT_EQ(ReadBE(refusedSearch, 0), 0u);
  EXPECT_GE(OpenDescriptorCount(), descriptorsSession + 60);
  linger hard{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ASSERT_TRUE(End());
  EXPECT_EQ(instance_->server.objects.count(), 0u);
}

}  // namespace
}  // namespace reliability
