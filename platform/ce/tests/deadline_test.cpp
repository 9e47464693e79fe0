/*
 * Measures Deadline and PollUntil against the steady clock: how the time left becomes whole
 * milliseconds, that a quiet descriptor holds the wait to its full length, that a ready one ends
 * it, and that signals do not cut it short. Each wait polls the reader of a fresh pipe whose
 * writer stays open, so the reader reports neither data nor hang-up unless the test writes. The
 * signal test adds a second thread that does the waiting while the main thread interrupts it.
 */
#include "ce/deadline.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ce/unique_fd.h"

namespace {

using ce::Deadline;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Pipe {
  ce::UniqueFd reader, writer;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    reader.reset(fds[0]);
    writer.reset(fds[1]);
  }
};

TEST(Deadline, TimeLeftIsRoundedUpAndNeverBelowWhatIsLeft) {
  // These are poll()'s own conventions: -1 waits without end and 0 returns at once.
  EXPECT_EQ(Deadline::Never().LeftMs(), -1);
  EXPECT_EQ(Deadline::At(Clock::now() - 1s).LeftMs(), 0);
  EXPECT_TRUE(Deadline::At(Clock::now() - 1ns).Passed());
  EXPECT_FALSE(Deadline::Never().Passed());
  for (auto fraction : {1us, 300us, 999us}) {
    Deadline d = Deadline::At(Clock::now() + 40ms + fraction);
    int ms = d.LeftMs();
    // With about 40 ms + 300 us left, a truncated 40 would end a poll 300 us early, while rounding
    // up gives 41. The clock is read again after LeftMs, so the right-hand side can only have
    // shrunk.
    EXPECT_GE(std::chrono::milliseconds(ms), d.when() - Clock::now()) << fraction.count() << " us";
  }
  Deadline soon = Deadline::After(5ms);
  EXPECT_EQ(soon.Sooner(Deadline::Never()).when(), soon.when());
  EXPECT_EQ(Deadline::Never().Sooner(soon).when(), soon.when());
}

// A wait on a descriptor that never becomes ready ends after its deadline, never before, for
// deadlines that fall between two whole milliseconds.
TEST(Deadline, AWaitRunsItsWholeTime) {
  Pipe quiet;
  for (auto wait : {1ms + 1us, 20ms + 400us, 250ms + 999us}) {
    Deadline d = Deadline::At(Clock::now() + wait);
    pollfd p{quiet.reader.get(), POLLIN, 0};
    EXPECT_EQ(ce::PollUntil(p, d), 0);
    EXPECT_GE(Clock::now(), d.when()) << "wait of " << wait.count() << " us ended early";
  }
}

TEST(Deadline, AReadyDescriptorEndsTheWaitAtOnce) {
  Pipe ready;
  ASSERT_EQ(write(ready.writer.get(), "x", 1), 1);
  pollfd p{ready.reader.get(), POLLIN, 0};
  auto started = Clock::now();
  EXPECT_EQ(ce::PollUntil(p, Deadline::After(10s)), 1);
  // Half of the 10 s deadline leaves room for a slow machine and still tells a wake-up by data
  // from one by time.
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_TRUE(p.revents & POLLIN);
  // Already passed: one look, still ready.
  EXPECT_EQ(ce::PollUntil(p, Deadline::At(Clock::now() - 1s)), 1);
}

std::atomic<int> g_signals{0};
void CountSignal(int) { g_signals.fetch_add(1); }

// Signals without SA_RESTART end poll() with EINTR; the wait goes on to its deadline.
TEST(Deadline, SignalsDoNotShortenTheWait) {
  struct sigaction action{}, previous{};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  Pipe quiet;
  std::atomic<bool> done{false};
  Deadline d = Deadline::After(300ms);
  // poll() does not return -2, so a result the waiter never stored cannot pass for a timeout.
  int result = -2;
  std::thread waiter([&] {
    pollfd p{quiet.reader.get(), POLLIN, 0};
    result = ce::PollUntil(p, d);
    done = true;
  });
  // Signals keep coming until the waiter reports that it is done, so they fall all along the 300
  // ms. The join comes afterwards because native_handle() must still name a joinable thread for
  // pthread_kill.
  while (!done) {
    pthread_kill(waiter.native_handle(), SIGUSR2);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(Clock::now(), d.when());
  EXPECT_GT(g_signals.load(), 0);
  // Restored only after the join: SIGUSR2's default action ends the process, so the counting
  // handler has to stay until the signalled thread is gone.
  sigaction(SIGUSR2, &previous, nullptr);
}

}  // namespace
