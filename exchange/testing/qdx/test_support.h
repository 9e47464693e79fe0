#pragma once
// Helpers for the exchange tests: building payloads, and a real loopback TCP peer that listens
// on an ephemeral port and speaks raw frames.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ce/descriptor_io.h"
#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"

namespace qdx::testing {

using Bytes = std::vector<uint8_t>;

// Payload builder: Payload("OpenFile").Text("\\a.txt").bytes
struct Payload {
  explicit Payload(std::string_view name) { Text(name); }
  Payload& Text(std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return *this;
  }
  Payload& Number(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  Payload& Raw(std::string_view raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  Bytes bytes;
};

inline Bytes BE(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes Str(std::string_view s, bool zero = true) {
  Bytes out(s.begin(), s.end());
  if (zero) out.push_back(0);
  return out;
}

inline uint32_t ReadBE(const Bytes& b, size_t at) {
  return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) | (uint32_t{b.at(at + 2)} << 8) |
         b.at(at + 3);
}

// A listening socket on 127.0.0.1 and an ephemeral port; Accept gives the peer's side.
class Listener {
 public:
  explicit Listener(int backlog = 4) : listener_(ce::ListenOnLoopback(0, backlog)) {}

  uint16_t port() const { return listener_.port(); }
  int fd() const { return listener_.fd.get(); }
  // The accepted socket, or -1 if nobody came within the time.
  int Accept(int timeoutMs = 5000) {
    pollfd p{fd(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    int peer = accept4(fd(), nullptr, nullptr, SOCK_CLOEXEC);
    int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return peer;
  }

 private:
  ce::TcpListener listener_;
};

// A loopback port that is taken but refuses connections until Listen: the port is bound from
// the start, so nobody else can take it in between.
class LateListener {
 public:
  LateListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  uint16_t port() const { return port_; }
  bool Listen() { return listen(fd_.get(), 4) == 0; }
  // The accepted socket, or -1 if nobody came within the time.
  int Accept(int timeoutMs = 5000) {
    pollfd p{fd_.get(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return -1;
    return accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  ce::UniqueFd fd_;
  uint16_t port_ = 0;
};

// Handshakes that fill the queue of a listener made with backlog 0: a further connect to it
// keeps waiting until they are accepted.
inline std::vector<ce::UniqueFd> FillBacklog(uint16_t port, int count = 4) {
  std::vector<ce::UniqueFd> fillers;
  for (int i = 0; i < count; ++i) {
    ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(std::move(fd));
  }
  return fillers;
}

inline bool WriteAll(int fd, const void* data, size_t n) {
  return ce::WriteAll(fd, {static_cast<const uint8_t*>(data), n}).done();
}

// Each wait for bytes lasts at most timeoutMs.
inline bool ReadAll(int fd, void* data, size_t n, int timeoutMs = 5000) {
  return ce::ReadExact(fd, {static_cast<uint8_t*>(data), n},
                       ce::IoLimit::EachWait(std::chrono::milliseconds(timeoutMs)))
      .done();
}

inline bool SendFrameTo(int fd, const Bytes& payload) {
  Bytes frame = Concat({BE(static_cast<uint32_t>(payload.size())), payload});
  return WriteAll(fd, frame.data(), frame.size());
}

// One answer frame, or false if none came within the time.
inline bool ReceiveFrameFrom(int fd, Bytes* payload, int timeoutMs = 5000) {
  uint8_t word[4];
  if (!ReadAll(fd, word, 4, timeoutMs)) return false;
  uint32_t n = (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) | word[3];
  payload->assign(n, 0);
  return ReadAll(fd, payload->data(), n, timeoutMs);
}

// True when the peer has closed its side (end of stream within the time).
inline bool SeesClose(int fd, int timeoutMs = 5000) {
  pollfd pf{fd, POLLIN, 0};
  if (poll(&pf, 1, timeoutMs) <= 0) return false;
  uint8_t b;
  return recv(fd, &b, 1, 0) == 0;
}

inline bool FdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

}  // namespace qdx::testing
