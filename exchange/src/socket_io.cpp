#include "socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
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

bool SocketSend(int fd, const uint8_t* data, size_t count) {
  if (fd < 0) return false;
  size_t sent = 0;
  while (sent < count) {
    ssize_t n = send(fd, data + sent, count - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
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
