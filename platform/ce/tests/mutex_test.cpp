/*
 * Exercises the timed condition wait of ce::MutexLock both when another thread makes the condition
 * true and when time runs out, with the guarded fields touched only under the lock.
 */
#include "ce/mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Shared {
  ce::Mutex mutex;
  std::condition_variable changed;
  bool ready CE_GUARDED_BY(mutex) = false;
  int checks CE_GUARDED_BY(mutex) = 0;
};

// The setter can only set `ready` while the waiter has given the lock up; each check of the
// condition runs with the lock held again.
TEST(MutexLock, AWaitGivesTheLockUpUntilItsConditionHolds) {
  Shared s;
  // Taken before the setter starts, so `ready` is still false at the first check and WaitFor
  // really has to wait.
  ce::MutexLock lock(s.mutex);
  std::thread setter([&s] {
    ce::MutexLock setting(s.mutex);
    s.ready = true;
    s.changed.notify_all();
  });
  const bool held = lock.WaitFor(s.changed, 20s, [&s]() CE_REQUIRES(s.mutex) {
    ++s.checks;
    return s.ready;
  });
  EXPECT_TRUE(held);
  EXPECT_GE(s.checks, 2) << "checked before the wait and again after the change";
  // After a successful wait, joining with the lock held does not block: WaitFor got the lock back
  // only once the setter had let it go.
  setter.join();
}

TEST(MutexLock, AWaitThatRunsOutSaysSoAndStillHoldsTheLock) {
  Shared s;
  ce::MutexLock lock(s.mutex);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.WaitFor(s.changed, 30ms, [&s]() CE_REQUIRES(s.mutex) { return s.ready; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  std::atomic<bool> taken{false};
  std::thread other([&] {
    // Another thread has to try, since calling try_lock on a std::mutex from the thread that owns
    // it is undefined.
    if (s.mutex.try_lock()) {
      taken = true;
      s.mutex.unlock();
    }
  });
  other.join();
  EXPECT_FALSE(taken) << "the lock is held again when the wait ends";
}

}  // namespace
