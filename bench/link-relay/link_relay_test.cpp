// The relay against real loopback sockets: bytes arrive unchanged in both directions, no
// earlier than the delay and the rate allow, and a close on one side reaches the other.
#include "link_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace link_relay {
namespace {

using Clock = std::chrono::steady_clock;

struct Socket {
  explicit Socket(int fd = -1) : fd(fd) {}
  ~Socket() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// A listening socket on loopback with a free port.
struct Target {
  Target() : listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener.fd, 4);
    socklen_t length = sizeof a;
    getsockname(listener.fd, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
  }
  int Accept() {
    pollfd p{listener.fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return -1;
    return accept(listener.fd, nullptr, nullptr);
  }
  Socket listener;
  uint16_t port = 0;
};

int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::vector<uint8_t> ReceiveExactly(int fd, size_t count) {
  std::vector<uint8_t> data(count);
  size_t done = 0;
  while (done < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    ssize_t n = recv(fd, data.data() + done, count - done, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  data.resize(done);
  return data;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 11) + seed);
  return data;
}

struct Joined {
  Joined(const LinkShape& shape) : relay(shape, "127.0.0.1", target.port) {
    std::string error;
    EXPECT_TRUE(relay.Start(&error)) << error;
    near.fd = ConnectTo(relay.port());
    far.fd = target.Accept();
  }
  Target target;
  LinkRelay relay;
  Socket near;
  Socket far;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(LinkRelay, RoundTripTakesBothDelaysAndKeepsTheBytes) {
  LinkShape shape = LinkShape::FromRoundTrip(40, 0);
  Joined link(shape);
  ASSERT_GE(link.near.fd, 0);
  ASSERT_GE(link.far.fd, 0);
  const std::vector<uint8_t> request = Pattern(300000, 1), answer = Pattern(70000, 2);
  auto start = Clock::now();
  ASSERT_TRUE(SendAll(link.near.fd, request));
  EXPECT_EQ(ReceiveExactly(link.far.fd, request.size()), request);
  ASSERT_TRUE(SendAll(link.far.fd, answer));
  EXPECT_EQ(ReceiveExactly(link.near.fd, answer.size()), answer);
  EXPECT_GE(SecondsSince(start), 0.040);
}

TEST(LinkRelay, RateHoldsTheSenderBack) {
  // 2 Mbit/s: 100,000 bytes need 0.4 s on the line, far more than the delay of 1 ms.
  LinkShape shape = LinkShape::FromRoundTrip(2, 2);
  shape.queueBytes = 20000;
  Joined link(shape);
  ASSERT_GE(link.far.fd, 0);
  const std::vector<uint8_t> data = Pattern(100000, 3);
  auto start = Clock::now();
  std::thread sender([&] { SendAll(link.near.fd, data); });
  EXPECT_EQ(ReceiveExactly(link.far.fd, data.size()), data);
  EXPECT_GE(SecondsSince(start), 0.38);
  sender.join();
}

TEST(LinkRelay, CloseReachesTheOtherSideAfterTheQueuedBytes) {
  Joined link(LinkShape::FromRoundTrip(20, 0));
  ASSERT_GE(link.far.fd, 0);
  const std::vector<uint8_t> last = Pattern(5000, 4);
  ASSERT_TRUE(SendAll(link.far.fd, last));
  close(link.far.fd);
  link.far.fd = -1;
  EXPECT_EQ(ReceiveExactly(link.near.fd, last.size()), last);
  uint8_t byte;
  pollfd p{link.near.fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  EXPECT_EQ(recv(link.near.fd, &byte, 1, 0), 0);
}

}  // namespace
}  // namespace link_relay
