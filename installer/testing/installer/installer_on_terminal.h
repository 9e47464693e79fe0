#pragma once
// Runs the headless installer with its standard output and error on a pseudo-terminal of
// `columns` columns, as a user at a console sees it, and gathers what it drew; optionally sends
// it a signal once what it drew satisfies a test. Header-only: each test program passes its
// own ORVEL_INSTALLER_PATH.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "ce/unique_fd.h"

namespace installer::testing {

struct TerminalScreen {
  int status = -1;     // as waitpid gives it; -1 when no pseudo-terminal could be had
  std::string screen;  // every byte written to standard output and error
};

// `signal` goes to the installer the first time `signalWhen` holds for the screen so far.
inline TerminalScreen RunInstallerOnTerminal(const char* program, const std::vector<std::string>& args,
                                             unsigned short columns = 80,
                                             const std::function<bool(const std::string&)>& signalWhen = nullptr,
                                             int signal = 0) {
  TerminalScreen result;
  int masterFd = -1, slaveFd = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  if (openpty(&masterFd, &slaveFd, nullptr, nullptr, &size) != 0) return result;
  ce::UniqueFd master(masterFd), slave(slaveFd);
  // The installer gets only the copies dup2 makes.
  fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  fcntl(slave.get(), F_SETFD, FD_CLOEXEC);
  std::vector<char*> argv{const_cast<char*>(program)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(slave.get(), STDOUT_FILENO);
    dup2(slave.get(), STDERR_FILENO);
    execv(program, argv.data());
    _exit(127);
  }
  slave.reset();
  bool sent = false;
  char chunk[4096];
  for (;;) {
    pollfd p{master.get(), POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    ssize_t n = read(master.get(), chunk, sizeof chunk);
    if (n <= 0) break;  // EIO once the installer has ended
    result.screen.append(chunk, static_cast<size_t>(n));
    if (!sent && signalWhen && signalWhen(result.screen)) sent = kill(pid, signal) == 0;
  }
  master.reset();
  waitpid(pid, &result.status, 0);
  return result;
}

}  // namespace installer::testing
