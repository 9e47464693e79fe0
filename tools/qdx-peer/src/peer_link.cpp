/*
 * Connects to one terminal and carries length-prefixed frames over the resulting descriptor.
 * Listen makes the TCP listener, and Accept passes it to AcceptTerminal and then swaps it for the
 * link. From there SendOnly sends what the caller built in request_, and ReceiveAnswer reads the
 * next frame into answer_, where the Answer methods pick numbers out of it. SendAnswerDropped only
 * leaves a count of answers owed, which ReceiveAnswer works off before it reads the one its caller
 * wants. A failed send or receive sets broken_, and nothing here clears it.
 */
#include "peer_link.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <span>

#include "ce/deadline.h"
#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/host_port.h"
#include "exchange/command_set.h"
#include "exchange/wire.h"

namespace qdx::peer {
namespace {

// Pauses after an accept that failed for a passing cause, doubling from the first to the longest.
constexpr std::chrono::milliseconds kFirstAcceptPause{10};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};

// The address to bind for "ADDRESS:PORT" (no address: every one). A getaddrinfo code.
int Resolve(const std::string& endpoint, sockaddr_in* address) {
  // The last colon splits the text. Without one, rfind gives npos and npos + 1 wraps to 0, so host
  // and port would both be the whole text: both callers look for a colon first.
  size_t colon = endpoint.rfind(':');
  std::string host = endpoint.substr(0, colon);
  std::string port = endpoint.substr(colon + 1);
  return ce::ResolveIpv4(host.empty() ? nullptr : host.c_str(), port.c_str(),
                         AI_PASSIVE | AI_NUMERICSERV, address);
}

// Reads exactly out.size() bytes, each wait bounded by `seconds` (0: without limit).
bool ReadExact(int fd, std::span<uint8_t> out, int seconds, std::string* error) {
  const ce::IoLimit limit =
      seconds > 0 ? ce::IoLimit::EachWait(std::chrono::seconds(seconds)) : ce::IoLimit::None();
  const ce::IoResult got = ce::ReadExact(fd, out, limit);
  switch (got.status) {
    case ce::IoStatus::kDone: return true;
    case ce::IoStatus::kTimedOut: *error = "no answer within " + std::to_string(seconds) + " s"; break;
    case ce::IoStatus::kClosed: *error = "the terminal closed the link"; break;
    case ce::IoStatus::kError: *error = ce::ErrnoText("receive failed", got.error); break;
  }
  return false;
}

}  // namespace

int AcceptTerminal(int listener, int waitSeconds, ce::PeerAllowList* allowed, std::string* error) {
  // One deadline covers the whole call: refused connections and pauses use it up and do not start
  // it again.
  const ce::Deadline until =
      waitSeconds > 0 ? ce::Deadline::After(std::chrono::seconds(waitSeconds)) : ce::Deadline::Never();
  std::chrono::milliseconds pause{0};
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    if (ce::PollUntil(p, until) <= 0) {
      *error = "no terminal connected within " + std::to_string(waitSeconds) + " s";
      return -1;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      // Only a listener that is gone ends the wait. Anything else passes (no descriptor left
      // while terminals hold theirs, a connection reset before it was taken): the connection
      // waits in the queue while the peer pauses, a little longer each time, up to a second.
      if (code == EBADF || code == EINVAL || code == ENOTSOCK) {
        *error = ce::ErrnoText("accept failed", code);
        return -1;
      }
      if (pause.count() == 0) {
        std::fprintf(stderr, "qdx-peer: %s; trying again\n", ce::ErrnoText("accept failed", code).c_str());
        std::fflush(stderr);
      }
      // Starting from 0, the pauses run 10, 20, 40 and so on to 640 ms; the next doubling, 1280,
      // is cut to 1000.
      pause = std::min(std::max(2 * pause, kFirstAcceptPause), kLongestAcceptPause);
      // With no descriptor to poll this is a plain sleep, and Sooner keeps it from running past
      // the caller's deadline.
      ce::PollUntil(std::span<pollfd>(), ce::Deadline::After(pause).Sooner(until));
      continue;
    }
    // An accepted connection ends the run of failures, so the next run starts at 10 ms again and
    // is reported again.
    pause = std::chrono::milliseconds{0};
    if (allowed == nullptr || allowed->Admit(fd, reinterpret_cast<sockaddr*>(&peer))) return fd;
  }
}

PeerLink::PeerLink()
    : request_(new uint8_t[kServerBufferSize]), answer_(new uint8_t[kMaxFrameLength]) {}

PeerLink::~PeerLink() = default;

size_t PeerLink::requestCapacity() const { return kServerBufferSize; }

bool PeerLink::Listen(const std::string& endpoint, std::string* error) {
  size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) {
    *error = "expected ADDRESS:PORT, got \"" + endpoint + "\"";
    return false;
  }
  sockaddr_in address{};
  int rc = Resolve(endpoint, &address);
  if (rc != 0) {
    *error = "cannot use \"" + endpoint + "\": " + gai_strerror(rc);
    return false;
  }
  listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  // Lets bind succeed while connections of an earlier run on the same port still linger in
  // TIME_WAIT.
  setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The chain stops at the first call that fails, so no later call can replace the errno reported
  // below.
  bool ok = listener_ &&
            bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_.get(), 1) == 0;
  if (!ok) {
    *error = ce::ErrnoText("cannot listen on " + endpoint, errno);
    return false;
  }
  return true;
}

bool PeerLink::MayListenOn(const std::string& endpoint) const {
  sockaddr_in address{};
  if (endpoint.find(':') == std::string::npos || Resolve(endpoint, &address) != 0) return true;
  return allowed_ == nullptr || allowed_->MayListenOn(reinterpret_cast<const sockaddr*>(&address));
}

std::string PeerLink::BoundEndpoint() const {
  sockaddr_in a{};
  // Asks the kernel instead of repeating the endpoint, so a port given as 0 shows as the one
  // picked. Call it before Accept takes a terminal, since that closes listener_.
  socklen_t length = sizeof a;
  getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &length);
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

bool PeerLink::Accept(int waitSeconds, std::string* error) {
  if (link_) return true;  // a serial line: nothing to accept
  link_.reset(AcceptTerminal(listener_.get(), waitSeconds, allowed_, error));
  if (!link_) return false;
  int one = 1;
  // Small frames leave at once instead of waiting for earlier data to be acknowledged. The result
  // is ignored, as a listener of another kind than TCP has no such option.
  setsockopt(link_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A link serves one terminal, so nobody else can connect from here on.
  listener_.reset();
  return true;
}

bool PeerLink::SendOnly(size_t requestLength, std::string* error) {
  uint8_t word[kFrameHeaderSize];
  PutBE32(word, static_cast<uint32_t>(requestLength));
  // Header and payload go out in one gathered write, without a copy into a joint buffer. The
  // length counts the payload alone: 10 bytes go out behind 00 00 00 0A. The caller keeps
  // requestLength within requestCapacity().
  iovec parts[2] = {{word, sizeof word}, {request_.get(), requestLength}};
  if (ce::IoResult sent = ce::WriteAllGathered(link_.get(), parts); !sent.done()) {
    *error = ce::ErrnoText("send failed", sent.error);
    broken_ = true;
    return false;
  }
  return true;
}

bool PeerLink::Exchange(size_t requestLength, std::string* error) {
  return SendOnly(requestLength, error) && ReceiveAnswer(error);
}

bool PeerLink::SendAnswerDropped(size_t requestLength, std::string* error) {
  if (!IsStream()) return Exchange(requestLength, error);
  if (!SendOnly(requestLength, error)) return false;
  // Counted only after the send succeeded: a request that never left has no answer to drop.
  ++droppedAnswersOwed_;
  return true;
}

bool PeerLink::IsStream() const {
  int type = 0;
  socklen_t length = sizeof type;
  sockaddr_storage address{};
  socklen_t addressLength = sizeof address;
  // A serial line is no socket, so getsockopt fails on it. A local stream socket passes the type
  // test, which is why the address family is checked too.
  return getsockopt(link_.get(), SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM &&
         getsockname(link_.get(), reinterpret_cast<sockaddr*>(&address), &addressLength) == 0 &&
         (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

bool PeerLink::ReceiveAnswer(std::string* error) {
  auto receive = [&] {
    uint8_t word[kFrameHeaderSize];
    if (!ReadExact(link_.get(), word, answerTimeoutSeconds_, error)) return false;
    uint32_t length = GetBE32(word);
    // Checked before the payload is read, because answer_ holds kMaxFrameLength bytes and no more.
    if (length == 0 || length > kMaxFrameLength) {
      *error = "invalid answer length " + std::to_string(length);
      return false;
    }
    if (!ReadExact(link_.get(), {answer_.get(), length}, answerTimeoutSeconds_, error)) return false;
    answerLength_ = length;
    return true;
  };
  // Answers come in the order of their requests, so the owed ones are first on the wire. With two
  // owed, three frames are read into answer_ one over the other, and the third stays.
  for (; droppedAnswersOwed_ != 0; --droppedAnswersOwed_) {
    if (!receive()) {
      broken_ = true;
      return false;
    }
  }
  if (receive()) return true;
  broken_ = true;
  return false;
}

uint32_t PeerLink::AnswerNumber(size_t offset) const {
  // A short answer reads as 0: with 4 bytes, offset 0 is read and offset 4 gives 0. Callers need
  // no length check, but cannot tell a missing number from a real zero.
  if (answerLength_ < offset + 4) return 0;
  return GetBE32(answer_.get() + offset);
}

uint32_t PeerLink::AnswerValue() const { return AnswerNumber(command::kResultSize); }

std::string PeerLink::Refusal(const char* command, const std::string& why) const {
  return std::string(command) + " answered result " + std::to_string(AnswerResult()) + ": " + why;
}

}  // namespace qdx::peer
