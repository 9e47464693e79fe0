/*
 * The stop flag is never lowered, so once it is raised each later pause returns false at once.
 */
#include "worker_pause.h"

namespace installer {

bool TimedPause::Pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // The predicate keeps a spurious wake-up from ending the pause, and a stop made before the wait
  // from being missed.
  wake_.wait_for(lock, duration, [this] { return stop_; });
  return !stop_;
}

void TimedPause::RequestStop() {
  {
    // Setting the flag under the mutex keeps it from slipping in between the waiter's check and
    // its sleep, where the notification would be lost.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool TimedPause::StopRequested() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

}  // namespace installer
