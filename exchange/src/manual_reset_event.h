#pragma once
// A manual-reset event: stays set until reset; any number of waiters see it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qdx {

class ManualResetEvent {
 public:
  void Set() {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = false;
  }
  // True if the event is set within `milliseconds`.
  bool Wait(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return set_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> guard(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace qdx
