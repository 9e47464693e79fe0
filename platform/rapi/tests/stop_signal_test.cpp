// The stop signal's handler runs between any two instructions of the program: it must leave
// errno as it found it and never wait, however many signals come before the loop looks.

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "ce/unique_fd.h"
#include "stop_signal.h"

namespace {

// Pipes hold 64 KiB by default: more signals than that would fill one.
constexpr int kSignals = 100000;

// In a child, so that the handlers, and a handler that blocks, stay out of the test program.
TEST(StopSignalTest, TheHandlerKeepsErrnoAndNeverBlocks) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rapi::terminal::StopSignal stop;
    if (!stop.Install()) _exit(2);
    for (int i = 0; i < kSignals; ++i) {
      errno = ENOTTY;
      raise(i % 2 ? SIGTERM : SIGINT);
      if (errno != ENOTTY) _exit(3);
    }
    pollfd p{stop.fd(), POLLIN, 0};
    _exit(poll(&p, 1, 0) == 1 ? 0 : 4);
  }
  ce::UniqueFd pidfd{static_cast<int>(syscall(SYS_pidfd_open, child, 0))};
  ASSERT_GE(pidfd.get(), 0);
  pollfd p{pidfd.get(), POLLIN, 0};
  bool ended = poll(&p, 1, 20000) == 1;
  pidfd.reset();
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(ended) << "the handler blocked";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not installed, 3: errno changed, 4: the stop was not seen";
}

}  // namespace
