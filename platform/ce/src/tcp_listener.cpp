/*
 * Opens IPv4 listening sockets and returns the descriptor with the address really bound, or an
 * errno value.
 */
#include "ce/tcp_listener.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

namespace ce {

TcpListener ListenTcp(const sockaddr_in& address, int backlog, bool reuseAddress) {
  TcpListener made;
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int yes = 1;
  socklen_t length = sizeof made.bound;
  // The chain stops at the first failing call, so errno belongs to that call. getsockname comes
  // last because port 0 gets its real number only through binding.
  if (!fd || (reuseAddress && setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), backlog) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&made.bound), &length) != 0) {
    // Saved before fd goes out of scope, since closing it could change errno.
    made.error = errno;
    return made;
  }
  made.fd = std::move(fd);
  return made;
}

TcpListener ListenOnLoopback(uint16_t port, int backlog) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ListenTcp(address, backlog);
}

}  // namespace ce
