#include "ce/descriptor_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace ce {
namespace {

// A descriptor that would have to wait; EWOULDBLOCK is EAGAIN on Linux, but need not be.
bool WouldBlock(int error) {
#if EAGAIN == EWOULDBLOCK
  return error == EAGAIN;
#else
  return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

IoResult Ended(IoStatus status, size_t count, int error) { return IoResult{status, count, error}; }

int WaitFor(int fd, short events, const IoLimit& limit) { return limit.Wait(fd, events); }

IoResult WaitFailed(int waited, size_t count) {
  return waited == 0 ? Ended(IoStatus::kTimedOut, count, 0) : Ended(IoStatus::kError, count, errno);
}

bool PeerGone(int error) { return error == EPIPE || error == ECONNRESET; }

IoResult Write(int fd, std::span<iovec> parts, IoLimit limit, int sendFlags) {
  size_t first = 0;
  auto skipEmpty = [&] {
    while (first < parts.size() && parts[first].iov_len == 0) ++first;
  };
  skipEmpty();
  const bool bounded = limit.bounded();
  const int flags = MSG_NOSIGNAL | sendFlags | (bounded ? MSG_DONTWAIT : 0);
  bool socket = true;
  size_t count = 0;
  while (first < parts.size()) {
    const iovec* rest = &parts[first];
    const size_t pieces = parts.size() - first;
    ssize_t n;
    if (socket) {
      if (pieces == 1) {
        n = send(fd, rest->iov_base, rest->iov_len, flags);
      } else {
        msghdr message{};
        message.msg_iov = const_cast<iovec*>(rest);
        message.msg_iovlen = std::min<size_t>(pieces, IOV_MAX);
        n = sendmsg(fd, &message, flags);
      }
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    } else {
      // Not a socket: no per-call non-blocking flag, so wait for room first.
      if (bounded) {
        if (int waited = WaitFor(fd, POLLOUT, limit); waited <= 0) return WaitFailed(waited, count);
      }
      n = pieces == 1 ? write(fd, rest->iov_base, rest->iov_len)
                      : writev(fd, rest, static_cast<int>(std::min<size_t>(pieces, IOV_MAX)));
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) {
      if (!bounded) return Ended(IoStatus::kTimedOut, count, errno);
      if (socket) {
        if (int waited = WaitFor(fd, POLLOUT, limit); waited <= 0) return WaitFailed(waited, count);
      }
      continue;
    }
    if (n < 0) return Ended(PeerGone(errno) ? IoStatus::kClosed : IoStatus::kError, count, errno);
    if (n == 0) return Ended(IoStatus::kClosed, count, 0);
    count += static_cast<size_t>(n);
    // Step the pieces past what went out.
    size_t moved = static_cast<size_t>(n);
    while (moved > 0) {
      iovec& part = parts[first];
      size_t step = std::min(moved, part.iov_len);
      part.iov_base = static_cast<uint8_t*>(part.iov_base) + step;
      part.iov_len -= step;
      moved -= step;
      if (part.iov_len == 0) ++first;
    }
    skipEmpty();
  }
  return Ended(IoStatus::kDone, count, 0);
}

}  // namespace

int IoLimit::NextWaitMs() const {
  int ms = deadline_.LeftMs();
  if (eachWaitMs_ < 0) return ms;
  return ms < 0 ? eachWaitMs_ : std::min(ms, eachWaitMs_);
}

int IoLimit::Wait(int fd, short events) const {
  // Once the deadline has passed nothing more moves, even on a descriptor that is ready.
  if (expired()) return 0;
  pollfd p{fd, events, 0};
  Deadline until = deadline_;
  // An idle bound: one wait of at most eachWaitMs_, itself held to the deadline.
  if (eachWaitMs_ >= 0) until = until.Sooner(Deadline::After(std::chrono::milliseconds(eachWaitMs_)));
  int ready = PollUntil(p, until);
  return ready > 0 ? 1 : ready;
}

IoResult WriteAll(int fd, std::span<const uint8_t> data, IoLimit limit, int sendFlags) {
  iovec whole{const_cast<uint8_t*>(data.data()), data.size()};
  return Write(fd, std::span<iovec>(&whole, 1), limit, sendFlags);
}

IoResult WriteAllGathered(int fd, std::span<iovec> parts, IoLimit limit) {
  return Write(fd, parts, limit, 0);
}

IoResult ReadExact(int fd, std::span<uint8_t> out, IoLimit limit) {
  const bool bounded = limit.bounded();
  size_t count = 0;
  while (count < out.size()) {
    if (bounded) {
      if (int waited = WaitFor(fd, POLLIN, limit); waited <= 0) return WaitFailed(waited, count);
    }
    ssize_t n = read(fd, out.data() + count, out.size() - count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) {
      if (!bounded) return Ended(IoStatus::kTimedOut, count, errno);
      continue;
    }
    if (n < 0) return Ended(IoStatus::kError, count, errno);
    if (n == 0) return Ended(IoStatus::kClosed, count, 0);
    count += static_cast<size_t>(n);
  }
  return Ended(IoStatus::kDone, count, 0);
}

}  // namespace ce
