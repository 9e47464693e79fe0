// The TCP transport and the frame operations over real loopback sockets.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "endpoints.h"
#include "framing.h"
#include "tcp_transport.h"
#include "qdx/connect_attempts.h"
#include "qdx/test_support.h"

namespace qdx::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A transport connected to a loopback listener; `peer` is the listener's side.
struct Link {
  // The order matters: the port is known only from the bound listener, address and port go in
  // before Open, and the connect runs on its own thread so that this one can accept. EXPECT is
  // used because gtest's ASSERT macros return from the function, which a constructor does not
  // allow.
  explicit Link(uint32_t timeoutMs = 5000) {
    transport.SetTimeout(timeoutMs);
    EXPECT_TRUE(transport.SetAddress("127.0.0.1"));
    transport.SetPortParameter(listener.port());
    EXPECT_TRUE(transport.Open());
    EXPECT_TRUE(transport.StartConnectThread());
    peer = listener.Accept();
    EXPECT_GE(peer, 0);
    EXPECT_TRUE(transport.WaitConnected(5000));
  }
  ~Link() {
    transport.StopTransport();
    // A test that closes the peer itself sets it to -1, so the descriptor is not closed a second
    // time here.
    if (peer >= 0) close(peer);
  }
  // Declared before the transport, so it is constructed first and destroyed last.
  Listener listener;
  TcpTransport transport;
  int peer = -1;
};

// The transport's own socket: the descriptor whose address is the peer's far end.
int LinkSocket(const Link& link) {
  sockaddr_in far{};
  socklen_t length = sizeof far;
  if (getpeername(link.peer, reinterpret_cast<sockaddr*>(&far), &length) != 0) return -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in near{};
    length = sizeof near;
    if (fd != link.peer && getsockname(fd, reinterpret_cast<sockaddr*>(&near), &length) == 0 &&
        near.sin_family == AF_INET && near.sin_port == far.sin_port &&
        near.sin_addr.s_addr == far.sin_addr.s_addr) {
      return fd;
    }
  }
  return -1;
}

TEST(TcpTransport, PortUsesTheLow16Bits) {
  Listener listener;
  TcpTransport transport;
  transport.SetAddress("127.0.0.1");
  // With port 40000 (0x9C40) this passes 0x19C40; the connect reaches the listener only if the bit
  // above the low 16 is dropped.
  transport.SetPortParameter(0x10000u + listener.port());
  ASSERT_TRUE(transport.Open());
  ASSERT_TRUE(transport.StartConnectThread());
  int peer = listener.Accept();
  EXPECT_GE(peer, 0);
  EXPECT_TRUE(transport.WaitConnected(5000));
  EXPECT_TRUE(transport.StopTransport());
  close(peer);
}

TEST(TcpTransport, AddressText) {
  TcpTransport transport;
  EXPECT_TRUE(transport.SetAddress("10.0.0.5"));
  EXPECT_EQ(transport.Address(), inet_addr("10.0.0.5"));
  for (const char* bad : {"terminal", "255.255.255.255", "", "1.2.3.4.5"}) {
    EXPECT_FALSE(transport.SetAddress(bad)) << bad;
    EXPECT_EQ(transport.Address(), 0u) << bad;
  }
  EXPECT_FALSE(transport.SetAddress(nullptr));
}

TEST(TcpTransport, FailedConnectsLeaveTheEventReset) {
  LateListener refusing;  // never listens
  struct Case {
    const char* address;
    uint16_t port;
    int error;
    bool triedAgain;
  };
  // No address at all (0.0.0.0) cannot come right; a port where nobody listens yet may.
  for (Case c : {Case{nullptr, 2000, EADDRNOTAVAIL, false},
                 Case{"127.0.0.1", refusing.port(), ECONNREFUSED, true}}) {
    SCOPED_TRACE(c.error);
    TcpTransport transport;
    ConnectAttempts attempts(transport);
    transport.SetTimeout(60000);
    if (c.address != nullptr) transport.SetAddress(c.address);
    transport.SetPortParameter(c.port);
    ASSERT_TRUE(transport.Open());
    ASSERT_TRUE(transport.StartConnectThread());
    if (c.triedAgain) {
      ASSERT_TRUE(attempts.WaitForRefusals(2, std::chrono::seconds(20)));
    } else {
      ASSERT_TRUE(attempts.WaitForAttempts(1, std::chrono::seconds(20)));
    }
    EXPECT_FALSE(transport.WaitConnected(0));
    // Stopping ends the attempts (or a pause between them) at once.
    auto stopped = std::async(std::launch::async, [&] { return transport.StopTransport(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    if (!c.triedAgain) {
      EXPECT_EQ(attempts.attempts(), 1);
    }
    // Read only once the connect thread has ended: it writes the text.
    EXPECT_EQ(std::string(transport.ErrorText()),
              "Connecting to the server failed. Error: " + std::to_string(c.error));
    EXPECT_FALSE(transport.WaitConnected(0));
    EXPECT_TRUE(transport.StopTransport());  // releases nothing twice
  }
}

TEST(TcpTransport, StopEndsAConnectThatIsStillWaiting) {
  // A listener whose queue is full drops further handshakes, so Connect keeps waiting.
  Listener listener(0);
  std::vector<ce::UniqueFd> fillers = FillBacklog(listener.port());
  TcpTransport transport;
  transport.SetAddress("127.0.0.1");
  transport.SetPortParameter(listener.port());
  ASSERT_TRUE(transport.Open());
  ASSERT_TRUE(transport.StartConnectThread());
  EXPECT_FALSE(transport.WaitConnected(300));
  auto stopped = std::async(std::launch::async, [&] { return transport.StopTransport(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "StopTransport did not end the connect thread";
  EXPECT_TRUE(stopped.get());
  // Read once the thread has ended: only a Connect still waiting when asked ends as cancelled.
  EXPECT_EQ(std::string(transport.ErrorText()),
            "Connecting to the server failed. Error: " + std::to_string(ECANCELED));
  EXPECT_FALSE(transport.WaitConnected(0));
}

TEST(TcpTransport, AConnectThatGetsNoAnswerEndsAtTheTimeout) {
  Listener listener(0);
  std::vector<ce::UniqueFd> fillers = FillBacklog(listener.port());
  TcpTransport transport;
  ConnectAttempts attempts(transport);
  transport.SetTimeout(500);
  transport.SetAddress("127.0.0.1");
  transport.SetPortParameter(listener.port());
  ASSERT_TRUE(transport.Open());
  const auto start = Clock::now();
  ASSERT_TRUE(transport.StartConnectThread());
  ASSERT_TRUE(attempts.WaitForAttempts(1, std::chrono::seconds(20))) << "the attempt did not end by itself";
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(transport.StopTransport());
  EXPECT_EQ(std::string(transport.ErrorText()),
            "Connecting to the server failed. Error: " + std::to_string(ETIMEDOUT));
  EXPECT_EQ(attempts.attempts(), 1);
}

TEST(TcpTransport, ReceiveWaitsWholeSeconds) {
  Link link(999);  // 0 s: a poll
  const int own = LinkSocket(link);
  ASSERT_GE(own, 0);
  uint8_t buffer[8];
  size_t got = 0;
  EXPECT_FALSE(link.transport.Receive(buffer, sizeof buffer, &got));
  ASSERT_TRUE(WriteAll(link.peer, "abc", 3));
  pollfd arrived{own, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 5000), 1);
  EXPECT_TRUE(link.transport.Receive(buffer, sizeof buffer, &got));
  EXPECT_EQ(got, 3u);

  link.transport.SetTimeout(1500);  // 1 s
  auto start = Clock::now();
  EXPECT_FALSE(link.transport.Receive(buffer, sizeof buffer, &got));
  // The kernel's timer may end a wait up to a tick before its time.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
  // The wait is the socket's own, in whole seconds: 1 s, not 1.5.
  timeval wait{};
  socklen_t length = sizeof wait;
  ASSERT_EQ(getsockopt(own, SOL_SOCKET, SO_RCVTIMEO, &wait, &length), 0);
  EXPECT_EQ(wait.tv_sec, 1);
  EXPECT_EQ(wait.tv_usec, 0);
}

TEST(TcpTransport, SignalsDoNotStartTheReceiveWaitAgain) {
  Link link(1000);
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGUSR1, &quiet, &before), 0);
  std::promise<pthread_t> receiver;
  const auto start = Clock::now();
  auto received = std::async(std::launch::async, [&] {
    receiver.set_value(pthread_self());
    uint8_t buffer[4];
    size_t got = 0;
    return link.transport.Receive(buffer, sizeof buffer, &got);
  });
  const pthread_t thread = receiver.get_future().get();
  // A signal every 200 ms, each of which ends the socket's wait early, until the 1 s is over.
  while (received.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready &&
         Clock::now() - start < std::chrono::seconds(10)) {
    pthread_kill(thread, SIGUSR1);
  }
  const bool ended = received.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "each signal started the wait again";
  EXPECT_FALSE(received.get());
  // The whole second was waited, not cut at the first signal (less the kernel's tick).
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950));
  sigaction(SIGUSR1, &before, nullptr);
}

TEST(TcpTransport, ReceiveFailsOnceThePeerHasClosed) {
  Link link;
  ASSERT_TRUE(WriteAll(link.peer, "z", 1));
  close(link.peer);
  link.peer = -1;
  uint8_t buffer[4];
  size_t got = 0;
  // The byte sent before the close is still delivered; only the next call meets the end of the
  // stream.
  EXPECT_TRUE(link.transport.Receive(buffer, sizeof buffer, &got));
  EXPECT_FALSE(link.transport.Receive(buffer, sizeof buffer, &got));
}

TEST(TcpTransport, ReadExactJoinsPieces) {
  Link link(2000);
  uint8_t buffer[10] = {};
  EXPECT_TRUE(link.transport.ReadExact(buffer, 0));  // no Receive: nothing is waiting
  // Pieces of 2, 4 and 4 bytes with pauses between them make it likely that one Receive yields
  // less than the 10 bytes asked for.
  auto writer = std::async(std::launch::async, [&] {
    for (const char* piece : {"01", "2345", "6789"}) {
      WriteAll(link.peer, piece, std::strlen(piece));
      usleep(20 * 1000);
    }
  });
  EXPECT_TRUE(link.transport.ReadExact(buffer, 10));
  EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);
}

TEST(Framing, LengthWordThenPayload) {
  Link link;
  Bytes payload(300, 'p');
  ASSERT_TRUE(SendFrame(link.transport, payload.data(), 300));
  Bytes got(304);
  ASSERT_TRUE(ReadAll(link.peer, got.data(), got.size()));
  // 300 is 0x12C, sent with the high byte first.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{0x00, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(Bytes(got.begin() + 4, got.end()), payload);
}

TEST(Framing, RefusedLengthsAreNotRead) {
  HostCallbacks callbacks;
  auto server = std::make_unique<ServerEndpoint>(callbacks);
  auto client = std::make_unique<ClientEndpoint>();
  Link link;
  server->transport = &link.transport;
  client->transport = &link.transport;
  // Over 0x200000, zero, and between either buffer and 0x200000: refused on both sides,
  // leaving the payload unread on the link.
  for (uint32_t length : {0u, 2097153u, 1500000u}) {
    ASSERT_TRUE(WriteAll(link.peer, BE(length).data(), 4));
    ASSERT_TRUE(WriteAll(link.peer, "NEXT", 4));
    EXPECT_FALSE(ReceiveRequest(*server)) << length;
    // The length is stored even when it is refused.
    EXPECT_EQ(server->frameLength, length);
    uint8_t next[4];
    // Getting NEXT back shows that just the 4 length bytes were consumed, and it empties the link
    // for the client's turn.
    ASSERT_TRUE(link.transport.ReadExact(next, 4));
    EXPECT_EQ(std::memcmp(next, "NEXT", 4), 0);

    ASSERT_TRUE(WriteAll(link.peer, BE(length).data(), 4));
    EXPECT_FALSE(ReceiveAnswer(*client)) << length;
  }
}

TEST(Framing, ServerBufferHoldsExactlyItsSize) {
  HostCallbacks callbacks;
  auto server = std::make_unique<ServerEndpoint>(callbacks);
  Link link;
  server->transport = &link.transport;
  Bytes payload(ServerEndpoint::bufferSize, 'q');
  // Sent from another thread because over 1 MB may not fit in the socket buffers, and the write
  // would then block until ReceiveRequest drains it.
  auto writer = std::async(std::launch::async, [&] { return SendFrameTo(link.peer, payload); });
  ASSERT_TRUE(ReceiveRequest(*server));
  EXPECT_EQ(server->frameLength, 1049576u);
  // The last index of the buffer: 1049576 - 1.
  EXPECT_EQ(server->buffer[1049575], 'q');
  EXPECT_TRUE(writer.get());

  // One byte more than the buffer holds. The length word alone is enough, since the refusal comes
  // before any payload is read.
  ASSERT_TRUE(WriteAll(link.peer, BE(1049577).data(), 4));
  EXPECT_FALSE(ReceiveRequest(*server));
}

}  // namespace
}  // namespace qdx::testing
