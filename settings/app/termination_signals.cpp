#include "termination_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrivel {
namespace {

// The write end's number, for the handler: a plain int is all it may touch.
int g_writeEnd = -1;

// Async-signal-safe: the write never blocks (a full pipe already holds a stop to act on) and
// the interrupted code's errno is left as it was.
void OnSignal(int signal) {
  const int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t ignored = write(g_writeEnd, &byte, 1);
  errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return;
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  g_writeEnd = writeEnd_.get();
  notifier_ = new QSocketNotifier(readEnd_.get(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    if (read(readEnd_.get(), &byte, 1) == 1) Q_EMIT received(byte);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  for (int signal : kSignals) std::signal(signal, SIG_DFL);
  // The notifier watches readEnd_: it goes before the descriptor does.
  delete notifier_;
  g_writeEnd = -1;
}

}  // namespace ostrivel
