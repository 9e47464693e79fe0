#pragma once
// Clients with distinct source addresses on one machine: all of 127.0.0.0/8 is loopback, so a
// client bound to 127.0.0.2 and one bound to 127.0.0.3 look like two hosts to a listener.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace ce::testing {

// A TCP connection from `source` (e.g. "127.0.0.2") to `endpoint` ("A.B.C.D:PORT"), each
// receive bounded by `timeoutSeconds`. -1 when it cannot be made.
inline int ConnectFrom(const std::string& source, const std::string& endpoint, int timeoutSeconds = 10) {
  size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(std::stoi(endpoint.substr(colon + 1))));
  if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
      inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &to.sin_addr) != 1) {
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{timeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the other side closes (or resets) the connection without sending a byte; false
// when a byte comes (left unread) or the receive times out.
inline bool ClosedWithoutAWord(int fd) {
  char byte;
  ssize_t n;
  do {
    n = recv(fd, &byte, 1, MSG_PEEK);
  } while (n < 0 && errno == EINTR);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

}  // namespace ce::testing
