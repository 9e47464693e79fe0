/*
 * Gives a benchmark both ends of a TCP connection on this machine. Listener opens the listening
 * socket when constructed, ConnectTo reaches its port, and Accept then returns the other end. Both
 * ends disable Nagle's algorithm, so small writes are not held back.
 */
#pragma once
// Loopback sockets for the benchmarks' raw references: the same calls the library's own
// transport makes, with nothing in between.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "ce/descriptor_io.h"
#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"

namespace bench_loopback {

inline void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

inline bool WriteAll(int fd, const void* data, size_t n) {
  return ce::WriteAll(fd, {static_cast<const uint8_t*>(data), n}).done();
}

inline bool ReadAll(int fd, void* data, size_t n) {
  return ce::ReadExact(fd, {static_cast<uint8_t*>(data), n}).done();
}

struct Listener {
  Listener() : listener(ce::ListenOnLoopback(0, 1)), fd(listener.fd.get()), port(listener.port()) {}
  ce::UniqueFd Accept() const {
    ce::UniqueFd peer(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    NoDelay(peer.get());
    return peer;
  }
  // Must stay declared before fd and port, which are initialised from it. The listener owns the
  // descriptor; fd only borrows it.
  ce::TcpListener listener;
  int fd;
  uint16_t port;
};

inline ce::UniqueFd ConnectTo(uint16_t port) {
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On failure the caller gets an empty UniqueFd to test for.
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ce::UniqueFd();
  NoDelay(fd.get());
  return fd;
}

}  // namespace bench_loopback
