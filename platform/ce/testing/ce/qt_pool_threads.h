#pragma once
// For test programs with a QApplication: painting a large picture hands stripes to Qt's pool
// threads, whose wait returns while they are still ending; one still ending when the process
// exits shows up in the leak check as lost thread data.

#include <QThreadPool>

#include <chrono>
#include <cstdio>

#include "ce/thread_count.h"

namespace ce::testing {

// Ends the pool's threads and waits until the process is back to THREADS_BEFORE threads. False,
// after a line on standard error, when threads the tests started are still running.
inline bool EndQtPoolThreads(int threadsBefore) {
  QThreadPool::globalInstance()->waitForDone();
  if (AwaitThreadCountAtMost(threadsBefore, std::chrono::seconds(5))) return true;
  std::fprintf(stderr, "threads still running after the tests: %d (before them: %d)\n", ThreadCount(),
               threadsBefore);
  return false;
}

}  // namespace ce::testing
