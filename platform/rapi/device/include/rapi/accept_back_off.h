#pragma once
// How long an accept loop waits when the process is out of descriptors (or memory): the
// listener stays readable, so trying again at once would spin a core while no connection can
// be taken. The waits double from kFirst to kLongest and start again after an accept succeeded;
// a connection that ends frees a descriptor, and the PC waiting is let in at the next try.

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace rapi::device {

class AcceptBackOff {
 public:
  static constexpr std::chrono::milliseconds kFirst{50};
  static constexpr std::chrono::milliseconds kLongest{1000};

  // Whether accept's `error` is a shortage that waiting may end.
  static bool Shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

  // The wait before the next try; `*first` is true for the first wait since the last success.
  std::chrono::milliseconds Next(bool* first) {
    *first = next_ == kFirst;
    std::chrono::milliseconds wait = next_;
    next_ = std::min(next_ * 2, kLongest);
    return wait;
  }
  void Succeeded() { next_ = kFirst; }

 private:
  std::chrono::milliseconds next_ = kFirst;
};

}  // namespace rapi::device
