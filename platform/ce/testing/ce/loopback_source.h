#pragma once
// Clients with distinct source addresses on one machine: all of 127.0.0.0/8 is loopback, so a
// client bound to 127.0.0.2 and one bound to 127.0.0.3 look like two hosts to a listener.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <string>

#include "ce/descriptor_io.h"
#include "ce/host_port.h"
#include "ce/unique_fd.h"

namespace ce::testing {

// A TCP connection from `source` (e.g. "127.0.0.2") to `endpoint` ("A.B.C.D:PORT"), each
// receive bounded by `timeoutSeconds`. -1 when it cannot be made.
inline int ConnectFrom(const std::string& source, const std::string& endpoint, int timeoutSeconds = 10) {
  auto target = ce::ParseHostPort(endpoint, {});
  sockaddr_in from{}, to{};
  if (!target || !ce::Ipv4Address({source, 0}, &from) || !ce::Ipv4Address(*target, &to)) return -1;
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  timeval limit{timeoutSeconds, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    return -1;
  }
  return fd.release();
}

// True when the other side closes (or resets) the connection without sending a byte; false
// when a byte comes (left unread) or the receive times out.
inline bool ClosedWithoutAWord(int fd) {
  char byte;
  ssize_t n = ce::RetryOnInterrupt([&] { return recv(fd, &byte, 1, MSG_PEEK); });
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace ce::testing
