#pragma once
// The pauses of the window's workers, and their stop request: a stop ends a pause at once.
// Tests put a stepped pause here to reach the rotator's one-second pauses without waiting.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace installer {

class WorkerPause {
 public:
  virtual ~WorkerPause() = default;
  // Called on the worker's thread. Waits `duration` unless a stop comes first; false once a
  // stop was requested.
  virtual bool Pause(std::chrono::milliseconds duration) = 0;
  // Any thread. Idempotent; ends a pause under way.
  virtual void RequestStop() = 0;
  virtual bool StopRequested() const = 0;
};

// Real time on a condition variable.
class TimedPause : public WorkerPause {
 public:
  bool Pause(std::chrono::milliseconds duration) override;
  void RequestStop() override;
  bool StopRequested() const override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace installer
