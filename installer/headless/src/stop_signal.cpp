#include "stop_signal.h"

#include <signal.h>

namespace installer {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void AskToStop(int signal) { gStopSignal = signal; }

}  // namespace

void StopOnSignals(bool again) {
  struct sigaction action{};
  action.sa_handler = AskToStop;
  // SA_RESETHAND is the sign bit of the int field.
  action.sa_flags = static_cast<int>(SA_RESTART | (again ? 0u : SA_RESETHAND));
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return gStopSignal; }

const volatile std::sig_atomic_t* StopFlag() { return &gStopSignal; }

}  // namespace installer
