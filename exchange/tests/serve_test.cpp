// ServerQDX and the answering loop against a raw peer over loopback TCP.
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "client.h"
#include "library_instance.h"
#include "qdx/connect_attempts.h"
#include "qdx/server_fixture.h"
#include "tcp_transport.h"
#include "qdx/test_support.h"

namespace qdx::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs ServerQDX on a second thread while the test thread plays its peer over a raw socket. Start
// comes first, because it sets the socket that Exchange and OpenObjects use. OpenObjects leaves a
// file and a search open in the server, and after Finish has seen the loop end,
// ExpectObjectsClosed checks that both were released.
class ServeTest : public ::testing::Test {
 protected:
  ServeTest() : root_("CE_ROOT", dir_.path().string()) {
    // The recorder is static, so calls kept from an earlier test would upset the exact count of
    // host calls checked below.
    RecordedHost::Reset();
    callbacks_.futureGet = &RecordedHost::Get;
    callbacks_.futureSet = &RecordedHost::Set;
    instance_ = std::make_unique<LibraryInstance>(callbacks_);
  }

  // Points the instance at the listener and starts ServerQDX; returns the peer's socket.
  int Start(uint32_t timeoutMs = 5000) {
    // The port is chosen before the server thread starts, since SetPortNum is refused while the
    // instance is busy.
    EXPECT_EQ(instance_->SetPortNum(QDX_TRANSPORT_TCP, listener_.port()), 1);
    static_cast<TcpTransport*>(instance_->OfKind(2))->SetAddress("127.0.0.1");
    instance_->SetConnectTimeout(timeoutMs);
    result_ = std::async(std::launch::async, [this] { return instance_->ServerQDX(); });
    // ServerQDX is the side that dials out, so the peer listens and accepts.
    peer_ = listener_.Accept();
    EXPECT_GE(peer_, 0);
    return peer_;
  }
  // ServerQDX's result, failing the test if it does not end in time.
  int Finish() {
    EXPECT_EQ(result_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // get() leaves result_ invalid, so Finish works once per Start and the destructor then skips
    // its wait.
    return result_.get();
  }
  ~ServeTest() override {
    // The server thread uses instance_, so it must end before the members are destroyed.
    if (result_.valid()) result_.wait();
    if (peer_ >= 0) close(peer_);
  }

  // Waits for one answer frame, so a request that gets none must be sent with SendFrameTo instead.
  Bytes Exchange(const Payload& request) {
    Bytes answer;
    EXPECT_TRUE(SendFrameTo(peer_, request.bytes));
    EXPECT_TRUE(ReceiveFrameFrom(peer_, &answer));
    return answer;
  }

  // A file and a search left open by the peer; returns their descriptors' numbers.
  void OpenObjects() {
    dir_.Write("f.txt", "data");
    Bytes open = Exchange(Payload("OpenFile").Text("\\f.txt"));
    ASSERT_EQ(ReadBE(open, 0), 1u);
    // The handle in the answer is the descriptor number itself, and the server shares this
    // process, so FdIsOpen can test it directly.
    openFd_ = static_cast<int>(ReadBE(open, 4));
    Bytes find = Exchange(Payload("FindFirstFile").Text("\\*"));
    ASSERT_EQ(ReadBE(find, 0), 1u);
    search_ = ReadBE(find, 4);
    EXPECT_TRUE(FdIsOpen(openFd_));
    EXPECT_EQ(instance_->server.objects.count(), 2u);
  }
  // Call it after Finish: it reads the server's state with no lock. FindClose returning false
  // shows that the search handle was already gone.
  void ExpectObjectsClosed() {
    EXPECT_EQ(instance_->server.objects.count(), 0u);
    EXPECT_FALSE(FdIsOpen(openFd_)) << "the peer's file stayed open";
    EXPECT_FALSE(instance_->server.files.FindClose(search_)) << "the peer's search stayed open";
  }

  // dir_ stays ahead of root_, whose initializer reads its path.
  ce::testing::TempDir dir_;
  ce::testing::ScopedEnv root_;
  HostCallbacks callbacks_;
  std::unique_ptr<LibraryInstance> instance_;
  Listener listener_;
  std::future<int32_t> result_;
  int peer_ = -1;
  int openFd_ = -1;
  uint32_t search_ = 0;
};

TEST_F(ServeTest, AnswersUntilDisconnect) {
  Start();
  EXPECT_EQ(Exchange(Payload("CONNECT")), Str("OK", false));
  // The host calls must come before the answer to CONNECT is sent, or this count could be read too
  // early.
  ASSERT_EQ(RecordedHost::sets.size(), 2u);
  EXPECT_EQ(RecordedHost::sets[0], std::make_pair(std::string("CLEAR_SCREEN"), std::string()));
  EXPECT_EQ(RecordedHost::sets[1], std::make_pair(std::string("PRINT_MESSAGE"),
                                                  std::string("Data is being exchanged. Please Wait!")));
  // An unknown name gets no answer; the next request is answered normally.
  ASSERT_TRUE(SendFrameTo(peer_, Payload("NoSuchCommand").bytes));
  // Had either of these two frames been answered, the next Exchange would read that answer and its
  // comparison would fail.
  ASSERT_TRUE(SendFrameTo(peer_, Str("no zero anywhere", false)));
  EXPECT_EQ(Exchange(Payload("GetServerVersion")), Concat({BE(1), BE(65543)}));
  EXPECT_EQ(instance_->busy, 1u);
  EXPECT_EQ(instance_->SetPortNum(QDX_TRANSPORT_TCP, 1234), 0);  // refused while busy
  EXPECT_EQ(instance_->ClientConnect(), 0);

  OpenObjects();
  // This 1 has its low byte first, unlike the other answers, where BE(1) gives 0, 0, 0, 1.
  EXPECT_EQ(Exchange(Payload("Disconnect")), (Bytes{1, 0, 0, 0}));
  // Whatever follows is never read.
  SendFrameTo(peer_, Payload("GetServerVersion").bytes);
  EXPECT_TRUE(SeesClose(peer_));
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(instance_->busy, 0u);
  ExpectObjectsClosed();
}

TEST_F(ServeTest, PeerStallingAfterALengthWordEndsTheLoop) {
  Start(1000);  // each read waits 1 s
  OpenObjects();
  ASSERT_TRUE(WriteAll(peer_, BE(20).data(), 4));
  // The result is 1 although the read failed: it tells that a peer was connected, not that the
  // exchange ended well.
  EXPECT_EQ(Finish(), 1);
  ExpectObjectsClosed();
  EXPECT_TRUE(SeesClose(peer_));
}

TEST_F(ServeTest, PeerClosingMidFrameEndsTheLoop) {
  Start();
  OpenObjects();
  ASSERT_TRUE(WriteAll(peer_, BE(100).data(), 4));
  // The length is explicit because of the zero inside: 8 letters, the zero and 2 more characters
  // make 11 of the 100 bytes announced.
  ASSERT_TRUE(WriteAll(peer_, "OpenFile\0\\f", 11));
  close(peer_);
  // Keeps the destructor from closing a descriptor number that may have been reused.
  peer_ = -1;
  EXPECT_EQ(Finish(), 1);
  ExpectObjectsClosed();
}

TEST_F(ServeTest, InvalidLengthEndsTheLoop) {
  Start();
  OpenObjects();
  ASSERT_TRUE(WriteAll(peer_, BE(0).data(), 4));
  EXPECT_EQ(Finish(), 1);
  ExpectObjectsClosed();
}

TEST_F(ServeTest, ARefusingPeerIsTriedAgainAtAModestPaceUntilTheTimeout) {
  LateListener refusing;  // never listens
  ASSERT_EQ(instance_->SetPortNum(QDX_TRANSPORT_TCP, refusing.port()), 1);
  auto* tcp = static_cast<TcpTransport*>(instance_->OfKind(2));
  tcp->SetAddress("127.0.0.1");
  ConnectAttempts attempts(*tcp);
  instance_->SetConnectTimeout(1000);
  const auto start = Clock::now();
  EXPECT_EQ(instance_->ServerQDX(), 0);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(instance_->busy, 0u);
  EXPECT_GE(waited, milliseconds(1000)) << "a refusal ended the wait before its time";
  // Tried again, yet each try after a pause: no spinning however long the wait took.
  EXPECT_GE(attempts.attempts(), 2);
  EXPECT_LE(attempts.attempts(), 1 + waited / milliseconds(kConnectRetryPauseMs));
}

// Hosts written to the calling order (ServerQDX, or ClientConnect and WaitConnect until it
// returns 1) reach a peer that starts listening after the terminal has begun to try.
TEST(RefusedPeer, ServerQDXConnectsOnceThePeerListens) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  LateListener late;
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, late.port()), 1);
  auto* tcp = static_cast<TcpTransport*>(instance.Selected());
  ASSERT_TRUE(tcp->SetAddress("127.0.0.1"));
  ConnectAttempts attempts(*tcp);
  instance.SetConnectTimeout(30000);
  const auto start = Clock::now();
  auto served = std::async(std::launch::async, [&] { return instance.ServerQDX(); });
  ASSERT_TRUE(attempts.WaitForRefusals(3, seconds(20)));
  EXPECT_GE(Clock::now() - start, milliseconds(2 * kConnectRetryPauseMs)) << "tried again at once";
  EXPECT_EQ(served.wait_for(seconds(0)), std::future_status::timeout) << "a refusal ended ServerQDX";
  ASSERT_TRUE(late.Listen());
  int peer = late.Accept(20000);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(SendFrameTo(peer, Payload("CONNECT").bytes));
  Bytes answer;
  EXPECT_TRUE(ReceiveFrameFrom(peer, &answer));
  EXPECT_EQ(answer, Str("OK", false));
  close(peer);
  ASSERT_EQ(served.wait_for(seconds(20)), std::future_status::ready);
  EXPECT_EQ(served.get(), 1);
}

TEST(RefusedPeer, WaitConnectWaitsItsTimeAndReturnsOneOnceThePeerListens) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  LateListener late;
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, late.port()), 1);
  auto* tcp = static_cast<TcpTransport*>(instance.Selected());
  ASSERT_TRUE(tcp->SetAddress("127.0.0.1"));
  ConnectAttempts attempts(*tcp);
  instance.SetConnectTimeout(30000);
  ASSERT_EQ(instance.ClientConnect(), 1);
  ASSERT_TRUE(attempts.WaitForRefusals(1, seconds(20)));
  const auto start = Clock::now();
  EXPECT_EQ(instance.WaitConnect(300), 0);
  EXPECT_GE(Clock::now() - start, milliseconds(300)) << "WaitConnect returned before its time";
  ASSERT_TRUE(late.Listen());
  int peer = late.Accept(20000);
  EXPECT_GE(peer, 0);
  EXPECT_EQ(instance.WaitConnect(20000), 1);
  EXPECT_EQ(instance.ClientDisconnect(), 1);
  EXPECT_TRUE(SeesClose(peer));
  close(peer);
}

// ServerQDX while ClientConnect's link is in use: refused, and the client's link is left alone,
// whether its connect thread still waits for the peer or has made the link.
TEST(BusyLink, ServerQDXIsRefusedWhileAClientLinkIsInUse) {
  for (bool made : {false, true}) {
    SCOPED_TRACE(made ? "link made" : "still connecting");
    HostCallbacks callbacks;
    LibraryInstance instance(callbacks);
    // A listener whose queue is full drops further handshakes, so Connect keeps waiting.
    Listener listener(made ? 4 : 0);
    std::vector<ce::UniqueFd> fillers;
    if (!made) fillers = FillBacklog(listener.port());
    ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, listener.port()), 1);
    ASSERT_TRUE(static_cast<TcpTransport*>(instance.Selected())->SetAddress("127.0.0.1"));
    instance.SetConnectTimeout(30000);
    ASSERT_EQ(instance.ClientConnect(), 1);
    int peer = made ? listener.Accept() : -1;
    EXPECT_EQ(instance.WaitConnect(made ? 5000 : 0), made ? 1 : 0);

    auto served = std::async(std::launch::async, [&] { return instance.ServerQDX(); });
    ASSERT_EQ(served.wait_for(seconds(10)), std::future_status::ready) << "ServerQDX took the link";
    EXPECT_EQ(served.get(), 0);
    EXPECT_EQ(instance.busy, 1u);
    if (made) {
      EXPECT_FALSE(SeesClose(peer, 0)) << "the client's link was closed";
    }
    EXPECT_EQ(instance.ClientDisconnect(), 1);
    if (made) {
      EXPECT_TRUE(SeesClose(peer));
    }
    if (peer >= 0) close(peer);
  }
}

// The connect thread owns the link until it is made: a client call before that touches nothing,
// while the thread tries a refusing peer again on fresh sockets.
TEST(BusyLink, ClientCallsBeforeTheLinkIsMadeLeaveItAlone) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  LateListener refusing;
  ASSERT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, refusing.port()), 1);
  ASSERT_TRUE(static_cast<TcpTransport*>(instance.Selected())->SetAddress("127.0.0.1"));
  ConnectAttempts attempts(*instance.Selected());
  instance.SetConnectTimeout(30000);
  ASSERT_EQ(instance.ClientConnect(), 1);
  Client client(instance);
  for (int refusals = 1; refusals <= 3; ++refusals) {
    ASSERT_TRUE(attempts.WaitForRefusals(refusals, seconds(20)));
    int32_t version = 0;
    EXPECT_EQ(client.GetServerVersion(&version), 0);
    EXPECT_EQ(client.ExistFile("\\a.txt"), 0);
  }
  ASSERT_TRUE(attempts.WaitForRefusals(4, seconds(20)));  // a fresh socket after the calls
  EXPECT_EQ(instance.ClientDisconnect(), 1);
}

TEST(LibraryInstanceSetup, PortNumAndClientConnection) {
  HostCallbacks callbacks;
  LibraryInstance instance(callbacks);
  ASSERT_NE(instance.Selected(), nullptr);  // a new instance selects infrared
  EXPECT_EQ(instance.Selected()->Kind(), TransportKind::Infrared);
  EXPECT_EQ(instance.SetPortNum(4, 0), 0);
  EXPECT_EQ(instance.SetPortNum(-1, 0), 0);
  // The number is kept whole: in 16 bits, 70000 would read back as 4464.
  EXPECT_EQ(instance.SetPortNum(QDX_TRANSPORT_TCP, 70000), 1);
  ASSERT_NE(instance.Selected(), nullptr);
  EXPECT_EQ(instance.Selected()->Kind(), TransportKind::Tcp);
  EXPECT_EQ(static_cast<TcpTransport*>(instance.Selected())->Port(), 70000u);

  EXPECT_EQ(instance.SetConnectTimeout(5000), 5000u);
  EXPECT_EQ(instance.Selected()->Timeout(), 5000u);

  EXPECT_EQ(instance.ClientDisconnect(), 0);  // nothing to close
  Listener listener;
  instance.SetPortNum(QDX_TRANSPORT_TCP, listener.port());
  static_cast<TcpTransport*>(instance.Selected())->SetAddress("127.0.0.1");
  EXPECT_EQ(instance.ClientConnect(), 1);
  EXPECT_EQ(instance.ClientConnect(), 0);  // already busy
  int peer = listener.Accept();
  // ClientConnect has already returned 1 and made the instance busy; WaitConnect is what reports
  // the link as up, until ClientDisconnect clears it.
  EXPECT_EQ(instance.WaitConnect(5000), 1);
  EXPECT_EQ(instance.WaitConnect(0), 1);  // stays set
  EXPECT_EQ(instance.ClientDisconnect(), 1);
  EXPECT_TRUE(SeesClose(peer));
  EXPECT_EQ(instance.WaitConnect(0), 0);
  EXPECT_EQ(instance.ClientDisconnect(), 0);
  close(peer);
}

}  // namespace
}  // namespace qdx::testing
