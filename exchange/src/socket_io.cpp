#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "log.h"

namespace qdx {

bool SocketReceive(int fd, uint32_t timeoutMs, uint8_t* buffer, size_t capacity, size_t* count) {
  *count = 0;
  if (fd < 0) return false;
  // Whole seconds: a timeout under 1000 ms is a poll that does not wait.
  uint64_t waitMs = uint64_t{timeoutMs / 1000} * 1000;
  if (waitMs > INT_MAX) waitMs = INT_MAX;
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, static_cast<int>(waitMs));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  ssize_t got;
  do {
    got = recv(fd, buffer, capacity, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  *count = static_cast<size_t>(got);
  return true;
}

bool SocketReceiveTimed(int fd, uint32_t timeoutMs, uint32_t* appliedSeconds, uint8_t* buffer,
                        size_t capacity, size_t* count) {
  *count = 0;
  if (fd < 0) return false;
  const uint32_t seconds = timeoutMs / 1000;  // whole seconds; 0 does not wait
  if (seconds != 0 && *appliedSeconds != seconds) {
    timeval wait{static_cast<time_t>(seconds), 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return false;
    *appliedSeconds = seconds;
  }
  ssize_t got;
  do {
    got = recv(fd, buffer, capacity, seconds == 0 ? MSG_DONTWAIT : 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;  // error, the wait ran out (EAGAIN), or the peer closed
  *count = static_cast<size_t>(got);
  return true;
}

bool SocketSend(int fd, const uint8_t* data, size_t count, uint32_t timeoutMs, bool more) {
  if (fd < 0) return false;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max<uint32_t>(timeoutMs, 1000));
  // Never blocking in send itself: a full socket buffer is waited on below, up to the deadline.
  const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
  size_t sent = 0;
  while (sent < count) {
    ssize_t n = send(fd, data + sent, count - sent, flags);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
      if (ready == 0) return false;  // the peer took nothing for the whole timeout
      if (ready < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void SocketClose(int* fd) {
  if (*fd < 0) return;
  shutdown(*fd, SHUT_WR);
  close(*fd);
  *fd = -1;
  LogMessage("Close socket");
}

}  // namespace qdx
