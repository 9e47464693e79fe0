#include "fleet_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace installer {
namespace {

using Clock = std::chrono::steady_clock;

// In the child between fork and exec: `fd` becomes `target`, open across exec.
void MoveTo(int fd, int target) {
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

void CloseBoth(int fds[2]) {
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) close(fds[i]);
}

}  // namespace

FleetRunner::FleetRunner(const std::vector<std::string>& endpoints, CommandFor commandFor, int jobs)
    : commandFor_(std::move(commandFor)), jobs_(jobs < 1 ? 1 : jobs) {
  terminals_.resize(endpoints.size());
  for (size_t i = 0; i < endpoints.size(); ++i) terminals_[i].endpoint = endpoints[i];
}

void FleetRunner::Start(size_t index, std::vector<Worker>& running) {
  FleetTerminal& terminal = terminals_[index];
  terminal.started = true;
  // Everything the child needs is made before fork: it only moves descriptors and execs.
  std::vector<std::string> args = commandFor_(terminal.endpoint);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int progress[2] = {-1, -1}, error[2] = {-1, -1};
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  Worker worker;
  worker.index = index;
  worker.start = Clock::now();
  if (devnull < 0 || pipe2(progress, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0 ||
      (worker.pid = fork()) < 0) {
    terminal.workerError = std::string("cannot start a worker: ") + std::strerror(errno);
    terminal.finished = true;
    CloseBoth(progress);
    CloseBoth(error);
    if (devnull >= 0) close(devnull);
    return;
  }
  if (worker.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    MoveTo(devnull, STDIN_FILENO);
    MoveTo(devnull, STDOUT_FILENO);
    MoveTo(error[1], STDERR_FILENO);
    MoveTo(progress[1], kWorkerProgressFd);
    execv(argv[0], argv.data());
    constexpr char kText[] = "cannot start the worker program\n";
    (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
    _exit(127);
  }
  close(devnull);
  close(progress[1]);
  close(error[1]);
  worker.progressFd = progress[0];
  worker.errorFd = error[0];
  running.push_back(std::move(worker));
}

bool FleetRunner::Drain(Worker& worker, bool progress) {
  int& fd = progress ? worker.progressFd : worker.errorFd;
  std::string& pending = progress ? worker.progressLine : worker.errorLine;
  FleetTerminal& terminal = terminals_[worker.index];
  char chunk[4096];
  ssize_t n = read(fd, chunk, sizeof chunk);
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
  close(fd);
  fd = -1;
  return false;
}

void FleetRunner::Reap(Worker& worker) {
  FleetTerminal& terminal = terminals_[worker.index];
  int status = 0;
  while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  terminal.time = Clock::now() - worker.start;
  terminal.finished = true;
  if (WIFEXITED(status)) terminal.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) terminal.signal = WTERMSIG(status);
  worker.pid = -1;
}

void FleetRunner::Run(const Changed& changed) {
  std::vector<Worker> running;
  size_t next = 0;
  for (;;) {
    while (running.size() < static_cast<size_t>(jobs_) && next < terminals_.size()) {
      Start(next, running);
      changed(next++);
    }
    if (running.empty()) {
      if (next >= terminals_.size()) return;
      continue;
    }
    std::vector<pollfd> fds;
    for (const Worker& w : running) {
      fds.push_back({w.progressFd, POLLIN, 0});
      fds.push_back({w.errorFd, POLLIN, 0});
    }
    // A closed descriptor (-1) is skipped by poll.
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    for (size_t i = 0; i < running.size(); ++i) {
      Worker& w = running[i];
      bool saw = false;
      if (fds[2 * i].revents != 0 && w.progressFd >= 0) {
        Drain(w, true);
        saw = true;
      }
      if (fds[2 * i + 1].revents != 0 && w.errorFd >= 0) Drain(w, false);
      if (w.progressFd < 0 && w.errorFd < 0) {
        // Both ends closed: the worker has ended or is about to.
        Reap(w);
        saw = true;
      }
      if (saw) changed(w.index);
    }
    std::erase_if(running, [](const Worker& w) { return w.pid < 0; });
  }
}

}  // namespace installer
