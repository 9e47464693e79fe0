#pragma once
// One deadline for every timed wait: the time left is rounded up to whole milliseconds, and a
// wait ends only once the deadline has passed, never at the first poll() timeout (the kernel
// may wake a little early, and rounding down would end a wait up to 1 ms before its time).
//
// Threads: a Deadline is a value; PollUntil keeps no state. Nothing is allocated.

#include <poll.h>

#include <chrono>
#include <span>

namespace ce {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  static Deadline Never() { return Deadline(Clock::time_point::max()); }
  static Deadline At(Clock::time_point when) { return Deadline(when); }
  static Deadline After(std::chrono::milliseconds wait) { return Deadline(Clock::now() + wait); }

  bool never() const { return when_ == Clock::time_point::max(); }
  bool Passed() const { return !never() && Clock::now() >= when_; }
  Clock::time_point when() const { return when_; }
  // The milliseconds left, rounded up: a poll() timeout (-1 for never, 0 once passed).
  int LeftMs() const;
  // The earlier of the two.
  Deadline Sooner(Deadline other) const { return other.when_ < when_ ? other : *this; }

 private:
  explicit Deadline(Clock::time_point when) : when_(when) {}
  Clock::time_point when_;
};

// poll() on `fds` until one is ready or `deadline` has passed, EINTR retried: the count of ready
// descriptors, 0 once the deadline has passed, -1 with errno on failure.
int PollUntil(std::span<pollfd> fds, Deadline deadline);
inline int PollUntil(pollfd& fd, Deadline deadline) { return PollUntil(std::span<pollfd>(&fd, 1), deadline); }

}  // namespace ce
