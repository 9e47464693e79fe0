// The relay against real loopback sockets: bytes arrive unchanged in both directions, no
// earlier than the delay and the rate allow, and a close on one side reaches the other.
#include "ce/link_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ce/descriptor_io.h"
#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"

namespace link_relay {
namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on loopback with a free port.
struct Target {
  // The port number comes out of the already bound listener, so `listener` has to stay declared
  // ahead of `port`: members are initialized in declaration order.
  Target() : listener(ce::ListenOnLoopback(0, 4)), port(listener.port()) {}
  int Accept() {
    // accept() would block for good if the relay never connected; the poll turns that into -1
    // after 5 s.
    pollfd p{listener.fd.get(), POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return -1;
    return accept(listener.fd.get(), nullptr, nullptr);
  }
  ce::TcpListener listener;
  uint16_t port = 0;
};

int ConnectTo(uint16_t port) {
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  return fd.release();
}

bool SendAll(int fd, const std::vector<uint8_t>& data) { return ce::WriteAll(fd, data).done(); }

std::vector<uint8_t> ReceiveExactly(int fd, size_t count) {
  std::vector<uint8_t> data(count);
  // Shrinking to the count really read makes a short or timed-out read show up as a size mismatch
  // in the caller's comparison.
  data.resize(ce::ReadExact(fd, data, ce::IoLimit::EachWait(std::chrono::seconds(10))).count);
  return data;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  // The first term repeats every 256 bytes; `i >> 11` adds one more per 2048 bytes, so blocks 2048
  // apart differ. With seed 1, byte 0 is 1 and byte 2048 is 2, which lets a swapped or repeated
  // block fail the comparison.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 11) + seed);
  return data;
}

// `target` is declared first because the relay's constructor takes its port. Destruction runs
// backwards: both sockets close, then the relay goes, and the listener last.
struct Joined {
  Joined(const LinkShape& shape) : relay(shape, "127.0.0.1", target.port) {
    std::string error;
    EXPECT_TRUE(relay.Start(&error)) << error;
    near.reset(ConnectTo(relay.port()));
    far.reset(target.Accept());
  }
  Target target;
  LinkRelay relay;
  ce::UniqueFd near;
  ce::UniqueFd far;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(LinkRelay, RoundTripTakesBothDelaysAndKeepsTheBytes) {
  LinkShape shape = LinkShape::FromRoundTrip(40, 0);
  Joined link(shape);
  ASSERT_GE(link.near.get(), 0);
  ASSERT_GE(link.far.get(), 0);
  const std::vector<uint8_t> request = Pattern(300000, 1), answer = Pattern(70000, 2);
  auto start = Clock::now();
  // The whole request is written before anything reads it, on one thread, so it must fit in the
  // relay's queue (at least 1 MiB here) and the socket buffers.
  ASSERT_TRUE(SendAll(link.near.get(), request));
  EXPECT_EQ(ReceiveExactly(link.far.get(), request.size()), request);
  ASSERT_TRUE(SendAll(link.far.get(), answer));
  EXPECT_EQ(ReceiveExactly(link.near.get(), answer.size()), answer);
  // The answer is sent only once the full request has arrived, so the two 20 ms one-way delays add
  // up.
  EXPECT_GE(SecondsSince(start), 0.040);
}

TEST(LinkRelay, RateHoldsTheSenderBack) {
  // 2 Mbit/s: 100,000 bytes need 0.4 s on the line, far more than the delay of 1 ms.
  LinkShape shape = LinkShape::FromRoundTrip(2, 2);
  shape.queueBytes = 20000;
  Joined link(shape);
  ASSERT_GE(link.far.get(), 0);
  const std::vector<uint8_t> data = Pattern(100000, 3);
  auto start = Clock::now();
  // With a queue of 20,000 bytes the relay stops reading long before all 100,000 are in, so the
  // send may block and needs its own thread.
  std::thread sender([&] { SendAll(link.near.get(), data); });
  EXPECT_EQ(ReceiveExactly(link.far.get(), data.size()), data);
  // The line time is 100,000 / 250,000 = 0.4 s; the bound leaves 5 percent of slack.
  EXPECT_GE(SecondsSince(start), 0.38);
  sender.join();
}

TEST(LinkRelay, CloseReachesTheOtherSideAfterTheQueuedBytes) {
  Joined link(LinkShape::FromRoundTrip(20, 0));
  ASSERT_GE(link.far.get(), 0);
  const std::vector<uint8_t> last = Pattern(5000, 4);
  ASSERT_TRUE(SendAll(link.far.get(), last));
  // The close follows the send at once, while the bytes are still subject to the 10 ms delay.
  link.far.reset();
  EXPECT_EQ(ReceiveExactly(link.near.get(), last.size()), last);
  uint8_t byte;
  pollfd p{link.near.get(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  // 0 is an orderly end of stream; a reset connection would give -1 instead.
  EXPECT_EQ(recv(link.near.get(), &byte, 1, 0), 0);
}

}  // namespace
}  // namespace link_relay
