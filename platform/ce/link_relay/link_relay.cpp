/*
 * An acceptor thread pairs each incoming connection with a fresh connection to the target and
 * gives the pair four threads, a reader and a writer for each direction. The reader stamps every
 * piece with the time it may be delivered and queues it; the writer sleeps until that time and
 * sends it on. The two share one lock and one condition variable per direction, and the byte count
 * kept under them is what holds the sender back. Start must succeed before any traffic flows; Stop
 * ends the acceptor first and then the connections, since the acceptor's thread changes the
 * connection list.
 */
#include "ce/link_relay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/host_port.h"
#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"

namespace link_relay {
namespace {

using Clock = std::chrono::steady_clock;

// Pieces of about a millisecond of the line keep the pacing smooth without a wake-up per
// few kilobytes on a fast line.
constexpr size_t kSmallestPiece = 16 * 1024;
constexpr size_t kLargestPiece = 256 * 1024;
constexpr size_t kExtraQueue = 1 << 20;
// With no rate there is no rate-times-delay product to size the queue from, so a fixed bound
// stands in.
constexpr size_t kUnlimitedRateQueue = 16 << 20;

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool Resolve(const std::string& host, uint16_t port, sockaddr_in* out, std::string* error) {
  if (int rc = ce::ResolveIpv4(host.c_str(), nullptr, 0, out); rc != 0) {
    *error = "cannot resolve \"" + host + "\": " + gai_strerror(rc);
    return false;
  }
  out->sin_port = htons(port);
  return true;
}

// One direction of one connection: a reader that queues what the sender wrote, stamped with
// the time it may be delivered, and a writer that delivers it then.
class Direction {
 public:
  Direction(const LinkShape& shape, int from, int to)
      : shape_(shape), bound_(shape.QueueBound()), from_(from), to_(to) {}

  void Read() {
    double perMillisecond = shape_.bytesPerSecond / 1000;
    // One millisecond of the line, then clamped: at 1,250,000 bytes/s that is 1,250 bytes, raised
    // to 16 KiB, which occupies the line for about 13 ms.
    size_t size = shape_.bytesPerSecond > 0 ? static_cast<size_t>(perMillisecond) : kLargestPiece;
    std::vector<uint8_t> piece(std::clamp(size, kSmallestPiece, kLargestPiece));
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(lock_);
        // The bound is checked before the read, not after, so the queue can exceed it by up to one
        // piece.
        changed_.wait(lock, [&] { return stopping_ || broken_ || queued_ < bound_; });
        if (stopping_ || broken_) break;
      }
      ssize_t n = recv(from_, piece.data(), piece.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const Clock::time_point now = Clock::now();
      std::lock_guard<std::mutex> guard(lock_);
      // A piece starts when the line is free, but never in the past, so an idle line saves up no
      // credit for a later burst. At 1,638,400 bytes/s with a 5 ms delay, two 16 KiB pieces read
      // at time 0 leave the line at 10 and 20 ms and are released at 15 and 25 ms.
      Clock::time_point start = std::max(now, lineFree_);
      if (shape_.bytesPerSecond > 0) {
        lineFree_ = start + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(n) / shape_.bytesPerSecond));
      } else {
        lineFree_ = start;
      }
      chunks_.push_back({lineFree_ + shape_.oneWayDelay,
                         std::vector<uint8_t>(piece.begin(), piece.begin() + n)});
      queued_ += static_cast<size_t>(n);
      changed_.notify_all();
    }
    std::lock_guard<std::mutex> guard(lock_);
    // The end of the stream is only marked here; the writer still delivers what is queued before
    // it passes the end on.
    ended_ = true;
    changed_.notify_all();
  }

  void Write() {
    for (;;) {
      std::unique_lock<std::mutex> lock(lock_);
      changed_.wait(lock, [&] { return stopping_ || ended_ || !chunks_.empty(); });
      if (stopping_ || (chunks_.empty() && ended_)) break;
      // Release times never decrease along the queue, because lineFree_ only moves forward and the
      // delay is constant, so looking at the front is enough.
      const Clock::time_point release = chunks_.front().release;
      if (Clock::now() < release) {
        // A new piece or Stop also wakes this wait early, hence the fresh check of every condition
        // from the top.
        changed_.wait_until(lock, release);
        continue;
      }
      Chunk chunk = std::move(chunks_.front());
      chunks_.pop_front();
      // The write may block for as long as the receiver is slow; without the lock held, the reader
      // can go on queueing and Stop can get in.
      lock.unlock();
      bool sent = ce::WriteAll(to_, chunk.data).done();
      lock.lock();
      // Bytes count against the bound until they are written, not merely until they leave the
      // queue.
      queued_ -= chunk.data.size();
      changed_.notify_all();
      if (!sent) {
        // The receiver is gone: stop taking bytes from the sender as well.
        broken_ = true;
        // Wakes a reader blocked in recv, which would not notice broken_ by itself.
        shutdown(from_, SHUT_RD);
        break;
      }
    }
    // Closes only the sending half, so the opposite direction can go on after one side has
    // finished.
    shutdown(to_, SHUT_WR);
  }

  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }

 private:
  struct Chunk {
    Clock::time_point release;
    std::vector<uint8_t> data;
  };

  const LinkShape shape_;
  const size_t bound_;
  const int from_;
  const int to_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;
  size_t queued_ = 0;
  Clock::time_point lineFree_{};
  bool ended_ = false;
  bool broken_ = false;
  bool stopping_ = false;
};

// The descriptors are declared before the directions, which copy their numbers during
// construction.
struct Connection {
  Connection(const LinkShape& shape, ce::UniqueFd nearEnd, ce::UniqueFd farEnd)
      : near(std::move(nearEnd)),
        far(std::move(farEnd)),
        outward(shape, near.get(), far.get()),
        inward(shape, far.get(), near.get()) {}
  // Stop wakes threads waiting on the condition, and the shutdowns wake those blocked in a socket
  // call; both must come before the joins. The descriptors close only after all threads have
  // ended.
  ~Connection() {
    outward.Stop();
    inward.Stop();
    shutdown(near.get(), SHUT_RDWR);
    shutdown(far.get(), SHUT_RDWR);
    for (std::thread& t : threads) t.join();
  }
  void Start() {
    auto run = [this](void (Direction::*part)(), Direction* d) {
      (d->*part)();
      ++finished;
    };
    threads.emplace_back(run, &Direction::Read, &outward);
    threads.emplace_back(run, &Direction::Write, &outward);
    threads.emplace_back(run, &Direction::Read, &inward);
    threads.emplace_back(run, &Direction::Write, &inward);
  }
  // True once all four threads have run their course, so destroying the connection then joins
  // without a long wait.
  bool Done() const { return finished == 4; }

  ce::UniqueFd near;
  ce::UniqueFd far;
  Direction outward;
  Direction inward;
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
};

}  // namespace

LinkShape LinkShape::FromRoundTrip(double roundTripMs, double megabitsPerSecond) {
  LinkShape shape;
  // Half the round trip, in microseconds: 20 ms becomes 20 * 500 = 10,000.
  shape.oneWayDelay = std::chrono::microseconds(static_cast<int64_t>(roundTripMs * 500.0));
  shape.bytesPerSecond = megabitsPerSecond * 1e6 / 8;
  return shape;
}

size_t LinkShape::QueueBound() const {
  if (queueBytes != 0) return queueBytes;
  if (bytesPerSecond <= 0) return kUnlimitedRateQueue;
  // 1,250,000 bytes/s with a 10 ms delay keeps 12,500 bytes on the line; the bound is then
  // 1,061,076.
  double onLine = bytesPerSecond * std::chrono::duration<double>(oneWayDelay).count();
  return static_cast<size_t>(onLine) + kExtraQueue;
}

struct LinkRelay::State {
  State(const LinkShape& linkShape, std::string host, uint16_t toPort)
      : shape(linkShape), targetHost(std::move(host)), targetPort(toPort) {}

  LinkShape shape;
  std::string targetHost;
  uint16_t targetPort;
  sockaddr_in target{};
  ce::UniqueFd listener;
  ce::UniqueFd wake;
  uint16_t port = 0;
  std::thread acceptor;
  // A list, because the threads hold pointers into their Connection, which therefore must never
  // move.
  std::list<Connection> connections;

  void Accept() {
    for (;;) {
      pollfd p[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake event is checked before the listener, so a stop wins over a waiting connection.
      if (p[1].revents != 0) return;
      ce::UniqueFd near(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!near) continue;
      ce::UniqueFd far(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!far || connect(far.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        // Leaving the scope closes the accepted side too, so the client sees its connection end.
        continue;
      }
      NoDelay(near.get());
      NoDelay(far.get());
      // Finished connections are cleared only when a new one arrives, or by Stop.
      connections.remove_if([](const Connection& c) { return c.Done(); });
      connections.emplace_back(shape, std::move(near), std::move(far)).Start();
    }
  }
};

LinkRelay::LinkRelay(LinkShape shape, std::string targetHost, uint16_t targetPort)
    : state_(std::make_unique<State>(shape, std::move(targetHost), targetPort)) {}

LinkRelay::~LinkRelay() { Stop(); }

bool LinkRelay::Start(std::string* error, const std::string& listenHost, uint16_t listenPort) {
  State& s = *state_;
  if (!Resolve(s.targetHost, s.targetPort, &s.target, error)) return false;
  sockaddr_in local{};
  if (!Resolve(listenHost, listenPort, &local, error)) return false;
  ce::TcpListener listener = ce::ListenTcp(local, 16);
  if (!listener.fd) {
    *error = ce::ErrnoText("cannot listen on " + listenHost + ":" + std::to_string(listenPort),
                           listener.error);
    return false;
  }
  s.listener = std::move(listener.fd);
  s.port = listener.port();
  s.wake.reset(eventfd(0, EFD_CLOEXEC));
  // The thread refers to the heap-held State, which outlives it because the destructor calls Stop.
  s.acceptor = std::thread([&s] { s.Accept(); });
  return true;
}

uint16_t LinkRelay::port() const { return state_->port; }

// May be called repeatedly, or without a Start: the acceptor is then not joinable and the rest has
// nothing to release.
void LinkRelay::Stop() {
  State& s = *state_;
  if (s.acceptor.joinable()) {
    uint64_t one = 1;
    (void)!write(s.wake.get(), &one, sizeof one);
    s.acceptor.join();
  }
  s.connections.clear();
  s.listener.reset();
  s.wake.reset();
}

}  // namespace link_relay
