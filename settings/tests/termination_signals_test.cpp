// A stop signal becomes a Qt signal on the window's thread; the handler is async-signal-safe.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "termination_signals.h"

namespace ostrivel {
namespace {

// Signals far beyond what the pipe holds, none read: each raise returns (the handler never
// blocks) and leaves errno as it was; the stop still arrives.
TEST(TerminationSignalsTest, AFloodOfSignalsNeverBlocksNorChangesErrno) {
  TerminationSignals signals;
  int received = 0;
  QObject::connect(&signals, &TerminationSignals::received, [&](int signal) {
    EXPECT_EQ(signal, SIGHUP);
    ++received;
  });
  alarm(20);  // a handler that blocks would hang here: end the test program instead
  for (int i = 0; i < 20000; ++i) {
    errno = EDOM;
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(errno, EDOM) << "after signal " << i;
  }
  alarm(0);
  QCoreApplication::processEvents();
  EXPECT_GE(received, 1);
}

}  // namespace
}  // namespace ostrivel
