#include "fleet_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"

namespace installer {
namespace {

using Clock = std::chrono::steady_clock;

// A pipe's two ends, each owned; false (errno set) when there is none.
bool OpenPipe(ce::UniqueFd* readEnd, ce::UniqueFd* writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd->reset(fds[0]);
  writeEnd->reset(fds[1]);
  return true;
}

}  // namespace

FleetRunner::FleetRunner(const std::vector<std::string>& endpoints, Work work, int jobs)
    : work_(std::move(work)), jobs_(jobs < 1 ? 1 : jobs) {
  terminals_.resize(endpoints.size());
  for (size_t i = 0; i < endpoints.size(); ++i) terminals_[i].endpoint = endpoints[i];
}

void FleetRunner::Start(size_t index, std::vector<Worker>& running) {
  FleetTerminal& terminal = terminals_[index];
  terminal.started = true;
  ce::UniqueFd devnull{open("/dev/null", O_RDWR | O_CLOEXEC)};
  ce::UniqueFd progressWrite, errorWrite;
  Worker worker;
  worker.index = index;
  worker.start = Clock::now();
  // Whatever waits in our buffers would be written once more by the child.
  std::fflush(nullptr);
  pid_t parent = getpid();
  if (!devnull || !OpenPipe(&worker.progressFd, &progressWrite) ||
      !OpenPipe(&worker.errorFd, &errorWrite) || (worker.pid = fork()) < 0) {
    terminal.workerError = ce::ErrnoText("cannot start a worker", errno);
    terminal.finished = true;
    return;
  }
  if (worker.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    dup2(devnull.get(), STDIN_FILENO);
    dup2(devnull.get(), STDOUT_FILENO);
    dup2(errorWrite.get(), STDERR_FILENO);
    worker.progressFd.reset();
    worker.errorFd.reset();
    int code = 1;
    try {
      code = work_(terminal.endpoint, progressWrite.get());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    std::fflush(nullptr);
    // The parent's objects are the parent's to end: no destructors, no exit handlers here.
    _exit(code);
  }
  // The worker's end wakes the poll, so one slow to exit holds up no other.
  worker.pidFd.reset(static_cast<int>(syscall(SYS_pidfd_open, worker.pid, 0)));
  running.push_back(std::move(worker));
}

bool FleetRunner::Drain(Worker& worker, bool progress) {
  ce::UniqueFd& fd = progress ? worker.progressFd : worker.errorFd;
  std::string& pending = progress ? worker.progressLine : worker.errorLine;
  FleetTerminal& terminal = terminals_[worker.index];
  char chunk[4096];
  ssize_t n = read(fd.get(), chunk, sizeof chunk);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n > 0) pending.append(chunk, static_cast<size_t>(n));
  // Whole lines; at end of stream the unfinished rest counts as one.
  for (size_t end; (end = pending.find('\n')) != std::string::npos || (n <= 0 && !pending.empty());) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end == std::string::npos ? pending.size() : end + 1);
    if (progress) {
      terminal.progress.Take(line);
    } else if (!line.empty()) {
      terminal.workerError = line;
    }
  }
  if (n > 0) return true;
  fd.reset();
  return false;
}

bool FleetRunner::Reap(Worker& worker, bool block) {
  if (worker.progressFd || worker.errorFd) return false;
  int status = 0;
  pid_t ended = ce::RetryOnInterrupt([&] { return waitpid(worker.pid, &status, block ? 0 : WNOHANG); });
  if (ended == 0) return false;
  FleetTerminal& terminal = terminals_[worker.index];
  terminal.time = Clock::now() - worker.start;
  terminal.finished = true;
  if (WIFEXITED(status)) terminal.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) terminal.signal = WTERMSIG(status);
  worker.pidFd.reset();
  worker.pid = -1;
  return true;
}

void FleetRunner::Run(const Changed& changed, const std::function<bool()>& stopAsked) {
  std::vector<Worker> running;
  size_t next = 0;
  bool stopping = false;
  for (;;) {
    if (!stopping && stopAsked && stopAsked()) {
      stopping = true;
      // A worker that shares the terminal's process group got a Ctrl+C itself; a SIGTERM sent
      // here reached only us.
      for (const Worker& w : running) kill(w.pid, SIGTERM);
      for (size_t i = next; i < terminals_.size(); ++i) terminals_[i].workerError = "not started: interrupted";
      next = terminals_.size();
    }
    while (running.size() < static_cast<size_t>(jobs_) && next < terminals_.size()) {
      Start(next, running);
      changed(next++);
    }
    if (running.empty()) {
      if (next >= terminals_.size()) return;
      continue;
    }
    // Per worker its two pipes and its end; a descriptor of -1 is skipped by poll.
    std::vector<pollfd> fds;
    for (const Worker& w : running) {
      fds.push_back({w.progressFd.get(), POLLIN, 0});
      fds.push_back({w.errorFd.get(), POLLIN, 0});
      fds.push_back({!w.progressFd && !w.errorFd ? w.pidFd.get() : -1, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    for (size_t i = 0; i < running.size(); ++i) {
      Worker& w = running[i];
      bool saw = false;
      if (fds[3 * i].revents != 0 && w.progressFd) {
        Drain(w, true);
        saw = true;
      }
      if (fds[3 * i + 1].revents != 0 && w.errorFd) Drain(w, false);
      // Without a pidfd, both pipes at their end mean the worker is ending: wait for it.
      if (Reap(w, !w.pidFd)) saw = true;
      if (saw) changed(w.index);
    }
    std::erase_if(running, [](const Worker& w) { return w.pid < 0; });
  }
}

}  // namespace installer
