#pragma once
// Whole buffers over a descriptor: write-all and read-exact, with EINTR retried here and
// nowhere else, and an optional bound on the waits.
//
// Sockets are written with send(MSG_NOSIGNAL), so a peer that has gone is kClosed, never
// SIGPIPE; other descriptors (pipes, files, terminals) with write(). Reads use read().
// Without a limit the calls block in the kernel; EAGAIN then (the socket's own SO_SNDTIMEO or
// SO_RCVTIMEO ran out, or a non-blocking descriptor had nothing) ends the call as kTimedOut.
// With a limit each wait is a poll(), and sockets are sent to with MSG_DONTWAIT; a blocking
// pipe or terminal may still block inside one write (a non-blocking one does not).
//
// Threads: any; the calls keep no state. Nothing is allocated.

#include <sys/uio.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ce/deadline.h"

namespace ce {

enum class IoStatus {
  kDone,      // every byte moved
  kClosed,    // end of stream on a read; the peer gone (EPIPE, ECONNRESET) on a write
  kTimedOut,  // the limit passed with bytes still to move
  kError,     // another failure; see `error`
};

struct IoResult {
  IoStatus status = IoStatus::kDone;
  size_t count = 0;  // bytes moved before the call ended
  int error = 0;     // errno for kError, kClosed after a failed call, and an EAGAIN kTimedOut
  bool done() const { return status == IoStatus::kDone; }
};

// How long the calls may wait for the descriptor.
class IoLimit {
 public:
  using Clock = std::chrono::steady_clock;
  // Block in the kernel (see above).
  static IoLimit None() { return IoLimit(Deadline::Never(), -1); }
  // All waits together end at `deadline`.
  static IoLimit Until(Deadline deadline) { return IoLimit(deadline, -1); }
  static IoLimit Until(Clock::time_point deadline) { return Until(Deadline::At(deadline)); }
  static IoLimit Within(std::chrono::milliseconds total) { return Until(Deadline::After(total)); }
  // Each wait for readiness lasts at most `wait` (an idle bound: progress starts it again).
  static IoLimit EachWait(std::chrono::milliseconds wait) {
    return IoLimit(Deadline::Never(), static_cast<int>(wait.count()));
  }
  // Both: each wait at most `wait`, and all of them together end at `deadline`.
  static IoLimit EachWaitUntil(std::chrono::milliseconds wait, Deadline deadline) {
    return IoLimit(deadline, static_cast<int>(wait.count()));
  }

  bool bounded() const { return !deadline_.never() || eachWaitMs_ >= 0; }
  bool expired() const { return deadline_.Passed(); }
  // The poll() timeout for the next wait: -1 unbounded, 0 once the deadline has passed.
  int NextWaitMs() const;
  // Waits for `events` on `fd` until ready or the limit passes: 1 ready, 0 the limit passed,
  // -1 poll failed (errno set).
  int Wait(int fd, short events) const;

 private:
  IoLimit(Deadline deadline, int eachWaitMs) : deadline_(deadline), eachWaitMs_(eachWaitMs) {}
  Deadline deadline_;
  int eachWaitMs_;
};

// `sendFlags` are added to a socket's send flags (MSG_MORE, say).
IoResult WriteAll(int fd, std::span<const uint8_t> data, IoLimit limit = IoLimit::None(),
                  int sendFlags = 0);
inline IoResult WriteAll(int fd, std::string_view text, IoLimit limit = IoLimit::None()) {
  return WriteAll(fd, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, limit);
}
// The pieces in order, as one gathered write where the descriptor allows. `parts` is used as
// scratch: on return its entries are stepped past what went out.
IoResult WriteAllGathered(int fd, std::span<iovec> parts, IoLimit limit = IoLimit::None());
IoResult ReadExact(int fd, std::span<uint8_t> out, IoLimit limit = IoLimit::None());

// Calls `call` (a system call returning -1 and errno on failure) again while it fails with EINTR.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace ce
