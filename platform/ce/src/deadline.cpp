#include "ce/deadline.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace ce {

int Deadline::LeftMs() const {
  if (never()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(when_ - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
}

int PollUntil(std::span<pollfd> fds, Deadline deadline) {
  for (;;) {
    int wait = deadline.LeftMs();
    int ready = poll(fds.data(), fds.size(), wait);
    if (ready > 0) return ready;
    if (ready < 0 && errno != EINTR) return -1;
    if (wait == 0 || deadline.Passed()) return 0;
  }
}

}  // namespace ce
