#pragma once
// Listening TCP sockets over IPv4, close-on-exec, with the address they were bound to (port 0
// asks the kernel for a free one, which `bound` then names).

#include <netinet/in.h>

#include <cstdint>

#include "ce/unique_fd.h"

namespace ce {

struct TcpListener {
  UniqueFd fd;           // not valid when the socket could not be made, bound or set listening
  sockaddr_in bound{};   // where it listens, port included
  int error = 0;         // errno of the step that failed
  uint16_t port() const { return ntohs(bound.sin_port); }
};

// SO_REUSEADDR first when `reuseAddress`, so a restarted server gets its port back at once.
TcpListener ListenTcp(const sockaddr_in& address, int backlog, bool reuseAddress = true);
// 127.0.0.1 only; port 0 for a free one (tests and benchmarks).
TcpListener ListenOnLoopback(uint16_t port = 0, int backlog = 16);

}  // namespace ce
