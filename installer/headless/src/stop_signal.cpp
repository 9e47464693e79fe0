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
  action.sa_flags = SA_RESTART | (again ? 0 : SA_RESETHAND);
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal() { return gStopSignal; }

const volatile std::sig_atomic_t* StopFlag() { return &gStopSignal; }

}  // namespace installer
