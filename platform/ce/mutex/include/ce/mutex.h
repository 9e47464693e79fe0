#pragma once
// A mutex the thread-safety analysis knows (libstdc++'s std::mutex carries no annotations),
// its scoped holder, and condition waits that keep the analysis in step.
//
// ce::Mutex is std::mutex with the same cost. Mark what it guards with CE_GUARDED_BY and
// functions that need it held with CE_REQUIRES; hold it with ce::MutexLock.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ce/thread_annotations.h"

namespace ce {

class CE_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() CE_ACQUIRE() { mutex_.lock(); }
  void unlock() CE_RELEASE() { mutex_.unlock(); }
  bool try_lock() CE_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

// Holds a ce::Mutex from construction to destruction.
class CE_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) CE_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() CE_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Gives the lock up until `changed` is notified (or wakes spuriously), then holds it again.
  void Wait(std::condition_variable& changed) {
    std::unique_lock<std::mutex> held(mutex_.mutex_, std::adopt_lock);
    changed.wait(held);
    held.release();
  }
  // As Wait, or until `until` passes.
  template <class Clock, class Duration>
  std::cv_status WaitUntil(std::condition_variable& changed,
                           const std::chrono::time_point<Clock, Duration>& until) {
    std::unique_lock<std::mutex> held(mutex_.mutex_, std::adopt_lock);
    std::cv_status status = changed.wait_until(held, until);
    held.release();
    return status;
  }
  // Waits on `changed` until `done()` holds; the lock is given up while waiting and held again
  // whenever `done` runs and on return. The analysis sees a lambda as a function of its own:
  // mark `done` CE_REQUIRES(the mutex), as in `[&]() CE_REQUIRES(mutex_) { return ready_; }`.
  // (Left out of the analysis itself: it cannot tell that this holder's mutex is the one named.)
  template <class Done>
  void Wait(std::condition_variable& changed, Done done) CE_NO_THREAD_SAFETY_ANALYSIS {
    while (!done()) Wait(changed);
  }
  // As Wait, until `done()` holds or `until` passes; what `done()` says at the end.
  template <class Clock, class Duration, class Done>
  bool WaitUntil(std::condition_variable& changed,
                 const std::chrono::time_point<Clock, Duration>& until, Done done)
      CE_NO_THREAD_SAFETY_ANALYSIS {
    while (!done())
      if (WaitUntil(changed, until) == std::cv_status::timeout) return done();
    return true;
  }
  template <class Rep, class Period, class Done>
  bool WaitFor(std::condition_variable& changed, const std::chrono::duration<Rep, Period>& timeout,
               Done done) CE_NO_THREAD_SAFETY_ANALYSIS {
    return WaitUntil(changed, std::chrono::steady_clock::now() + timeout, done);
  }

 private:
  Mutex& mutex_;
};

}  // namespace ce
