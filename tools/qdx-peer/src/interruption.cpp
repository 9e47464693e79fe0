#include "interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace qdx::peer {
namespace {

std::atomic<int> g_signal{0};
// A path for unlink, which is safe in a handler; set and cleared outside it.
char g_partial[4096];
std::atomic<bool> g_havePartial{false};
std::atomic<bool> g_deferred{false};

void EndBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  _exit(128 + signal);
}

void OnSignal(int signal) {
  if (g_havePartial.load()) unlink(g_partial);
  // Outside a session nothing is half done; the second signal does not wait for the first.
  if (!g_deferred.load() || g_signal.exchange(signal) != 0) EndBy(signal);
}

}  // namespace

void CatchInterruptions() {
  struct sigaction action {};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Interruption() { return g_signal.load(); }

void SetLocalPartial(const char* path) {
  g_havePartial.store(false);
  if (path == nullptr || std::strlen(path) >= sizeof g_partial) return;
  std::strcpy(g_partial, path);
  g_havePartial.store(true);
}

void DeferInterruptions(bool deferred) { g_deferred.store(deferred); }

void EndIfInterrupted() {
  if (const int signal = g_signal.load(); signal != 0) EndBy(signal);
}

}  // namespace qdx::peer
