#include "stop_signal.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace rapi::terminal {
namespace {

int stopEvent = -1;

// Runs between any two instructions: keeps errno, and never waits (the counter of a
// non-blocking eventfd only grows, and a full one is stopped already).
void OnStop(int) {
  const int saved = errno;
  const uint64_t one = 1;
  (void)!write(stopEvent, &one, sizeof one);
  errno = saved;
}

}  // namespace

bool StopSignal::Install() {
  fd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd_) return false;
  stopEvent = fd_.get();
  struct sigaction action{};
  action.sa_handler = OnStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return true;
}

}  // namespace rapi::terminal
