#include "peer_link.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "wire.h"

namespace qdx::peer {
namespace {

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The address to bind for "ADDRESS:PORT"; *found is freed by the caller. A getaddrinfo code.
int Resolve(const std::string& endpoint, addrinfo** found) {
  size_t colon = endpoint.rfind(':');
  std::string host = endpoint.substr(0, colon);
  std::string port = endpoint.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_INET;  // the terminal speaks IPv4
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  return getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, found);
}

bool WaitReadable(int fd, int seconds) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, seconds > 0 ? seconds * 1000 : -1);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Reads exactly n bytes, each wait bounded by `seconds`.
bool ReadExact(int fd, uint8_t* out, size_t n, int seconds, std::string* error) {
  while (n > 0) {
    if (!WaitReadable(fd, seconds)) {
      *error = "no answer within " + std::to_string(seconds) + " s";
      return false;
    }
    ssize_t got = recv(fd, out, n, 0);
    if (got < 0 && errno == ENOTSOCK) got = read(fd, out, n);  // a serial line
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got == 0 ? "the terminal closed the link" : ErrnoText("receive failed");
      return false;
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

int AcceptTerminal(int listener, int waitSeconds, ce::PeerAllowList* allowed, std::string* error) {
  using namespace std::chrono;
  auto until = steady_clock::now() + seconds(waitSeconds);
  for (;;) {
    int left = -1;
    if (waitSeconds > 0) {
      auto ms = duration_cast<milliseconds>(until - steady_clock::now()).count();
      left = static_cast<int>(std::max<decltype(ms)>(ms, 0));
    }
    pollfd p{listener, POLLIN, 0};
    int ready = poll(&p, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      *error = "no terminal connected within " + std::to_string(waitSeconds) + " s";
      return -1;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      *error = ErrnoText("accept failed");
      return -1;
    }
    if (allowed == nullptr || allowed->Admit(fd, reinterpret_cast<sockaddr*>(&peer))) return fd;
  }
}

PeerLink::PeerLink()
    : request_(new uint8_t[kServerBufferSize]), answer_(new uint8_t[kMaxFrameLength]) {}

PeerLink::~PeerLink() {
  if (link_ >= 0) close(link_);
  if (listener_ >= 0) close(listener_);
}

size_t PeerLink::requestCapacity() const { return kServerBufferSize; }

bool PeerLink::Listen(const std::string& endpoint, std::string* error) {
  size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) {
    *error = "expected ADDRESS:PORT, got \"" + endpoint + "\"";
    return false;
  }
  addrinfo* found = nullptr;
  int rc = Resolve(endpoint, &found);
  if (rc != 0) {
    *error = "cannot use \"" + endpoint + "\": " + gai_strerror(rc);
    return false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = listener_ >= 0 && bind(listener_, found->ai_addr, found->ai_addrlen) == 0 &&
            listen(listener_, 1) == 0;
  freeaddrinfo(found);
  if (!ok) {
    *error = ErrnoText(("cannot listen on " + endpoint).c_str());
    return false;
  }
  return true;
}

bool PeerLink::MayListenOn(const std::string& endpoint) const {
  addrinfo* found = nullptr;
  if (endpoint.find(':') == std::string::npos || Resolve(endpoint, &found) != 0) return true;
  bool may = allowed_ == nullptr || allowed_->MayListenOn(found->ai_addr);
  freeaddrinfo(found);
  return may;
}

std::string PeerLink::BoundEndpoint() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

bool PeerLink::Accept(int waitSeconds, std::string* error) {
  if (link_ >= 0) return true;  // a serial line: nothing to accept
  link_ = AcceptTerminal(listener_, waitSeconds, allowed_, error);
  if (link_ < 0) return false;
  int one = 1;
  setsockopt(link_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  close(listener_);
  listener_ = -1;
  return true;
}

bool PeerLink::SendOnly(size_t requestLength, std::string* error) {
  uint8_t word[kFrameHeaderSize];
  PutBE32(word, static_cast<uint32_t>(requestLength));
  iovec parts[2] = {{word, sizeof word}, {request_.get(), requestLength}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  size_t left = sizeof word + requestLength;
  while (left > 0) {
    ssize_t sent = sendmsg(link_, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == ENOTSOCK) sent = writev(link_, message.msg_iov, message.msg_iovlen);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      *error = ErrnoText("send failed");
      broken_ = true;
      return false;
    }
    left -= static_cast<size_t>(sent);
    // Step the two pieces past what went out.
    size_t skip = static_cast<size_t>(sent);
    while (message.msg_iovlen > 0 && skip >= message.msg_iov[0].iov_len) {
      skip -= message.msg_iov[0].iov_len;
      ++message.msg_iov;
      --message.msg_iovlen;
    }
    if (message.msg_iovlen > 0) {
      message.msg_iov[0].iov_base = static_cast<uint8_t*>(message.msg_iov[0].iov_base) + skip;
      message.msg_iov[0].iov_len -= skip;
    }
  }
  return true;
}

bool PeerLink::Exchange(size_t requestLength, std::string* error) {
  return SendOnly(requestLength, error) && ReceiveAnswer(error);
}

bool PeerLink::IsStream() const {
  int type = 0;
  socklen_t length = sizeof type;
  sockaddr_storage address{};
  socklen_t addressLength = sizeof address;
  return getsockopt(link_, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
         getsockname(link_, reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
         (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

bool PeerLink::ReceiveAnswer(std::string* error) {
  auto receive = [&] {
    uint8_t word[kFrameHeaderSize];
    if (!ReadExact(link_, word, sizeof word, answerTimeoutSeconds_, error)) return false;
    uint32_t length = GetBE32(word);
    if (length == 0 || length > kMaxFrameLength) {
      *error = "invalid answer length " + std::to_string(length);
      return false;
    }
    if (!ReadExact(link_, answer_.get(), length, answerTimeoutSeconds_, error)) return false;
    answerLength_ = length;
    return true;
  };
  if (receive()) return true;
  broken_ = true;
  return false;
}

}  // namespace qdx::peer
