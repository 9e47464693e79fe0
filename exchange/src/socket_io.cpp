#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "ce/deadline.h"
#include "ce/descriptor_io.h"
#include "log.h"

namespace qdx {

bool SocketReceive(int fd, uint32_t timeoutMs, uint8_t* buffer, size_t capacity, size_t* count) {
  *count = 0;
  if (fd < 0) return false;
  // Whole seconds: a timeout under 1000 ms is a poll that does not wait.
  uint64_t waitMs = uint64_t{timeoutMs / 1000} * 1000;
  if (waitMs > INT_MAX) waitMs = INT_MAX;
  pollfd p{fd, POLLIN, 0};
  if (ce::PollUntil(p, ce::Deadline::After(std::chrono::milliseconds(waitMs))) <= 0) return false;
  ssize_t got = ce::RetryOnInterrupt([&] { return recv(fd, buffer, capacity, 0); });
  if (got <= 0) return false;
  *count = static_cast<size_t>(got);
  return true;
}

namespace {

bool SetReceiveTimeout(int fd, std::chrono::milliseconds wait) {
  timeval value{};
  value.tv_sec = wait.count() / 1000;
  value.tv_usec = wait.count() % 1000 * 1000;
  return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
}

}  // namespace

bool SocketReceiveTimed(int fd, uint32_t timeoutMs, uint32_t* appliedSeconds, uint8_t* buffer,
                        size_t capacity, size_t* count) {
  *count = 0;
  if (fd < 0) return false;
  const uint32_t seconds = timeoutMs / 1000;  // whole seconds; 0 does not wait
  if (seconds != 0 && *appliedSeconds != seconds) {
    if (!SetReceiveTimeout(fd, std::chrono::seconds(seconds))) return false;
    *appliedSeconds = seconds;
  }
  const auto until = ce::Deadline::After(std::chrono::seconds(seconds));
  ssize_t got;
  // A signal ends the socket's wait early (it is never restarted): the next one waits only
  // what is left, so that signals cannot keep a silent peer's link alive.
  while ((got = recv(fd, buffer, capacity, seconds == 0 ? MSG_DONTWAIT : 0)) < 0 && errno == EINTR) {
    if (seconds == 0) continue;
    const int left = until.LeftMs();
    if (left == 0) return false;
    *appliedSeconds = kTimeoutNotApplied;
    if (!SetReceiveTimeout(fd, std::chrono::milliseconds(left))) return false;
  }
  if (got <= 0) return false;  // error, the wait ran out (EAGAIN), or the peer closed
  *count = static_cast<size_t>(got);
  return true;
}

bool SocketSend(int fd, const uint8_t* data, size_t count, uint32_t timeoutMs, bool more) {
  if (fd < 0) return false;
  // Never blocking in send itself: a full socket buffer is waited on, up to the deadline.
  const auto limit = ce::IoLimit::Within(std::chrono::milliseconds(std::max<uint32_t>(timeoutMs, 1000)));
  return ce::WriteAll(fd, {data, count}, limit, more ? MSG_MORE : 0).done();
}

void SocketClose(ce::UniqueFd* fd) {
  if (!fd->valid()) return;
  shutdown(fd->get(), SHUT_WR);
  fd->reset();
  LogMessage("Close socket");
}

}  // namespace qdx
