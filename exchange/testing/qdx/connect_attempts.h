#pragma once
// Counts a transport's connect attempts through its observer and lets a test wait until a
// number of them were refused.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "transport.h"

namespace qdx::testing {

class ConnectAttempts {
 public:
  explicit ConnectAttempts(Transport& transport) : transport_(transport) {
    transport.ObserveAttempts([this](int error) {
      std::lock_guard<std::mutex> guard(mutex_);
      ++attempts_;
      if (error == ECONNREFUSED) ++refused_;
      changed_.notify_all();
    });
  }
  // Set again before the transport goes: the observer refers to this object.
  ~ConnectAttempts() { transport_.ObserveAttempts(nullptr); }

  bool WaitForRefusals(int count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return refused_ >= count; });
  }
  bool WaitForAttempts(int count, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return attempts_ >= count; });
  }
  int attempts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return attempts_;
  }

 private:
  Transport& transport_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int attempts_ = 0;
  int refused_ = 0;
};

}  // namespace qdx::testing
