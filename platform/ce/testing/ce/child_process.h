#pragma once
// A program started by a test, with its standard output and error collected through pipes and
// its standard input at /dev/null: wait for a line with a deadline, signal it, wait for its exit
// code. Killed and reaped if the test ends first.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ce/unique_fd.h"

extern char** environ;

namespace ce::testing {

class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    out_.reset(outPipe[0]);
    err_.reset(errPipe[0]);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The process, until Wait has reaped it.
  pid_t pid() const { return pid_; }
  bool Signal(int signal) const { return pid_ > 0 && kill(pid_, signal) == 0; }

  // Reads standard error until a line matches; returns the first capture group.
  std::string WaitForLine(const std::regex& pattern, int timeoutMs = 10000) {
    std::smatch m;
    while (!std::regex_search(err, m, pattern)) {
      if (!Pump(err_.get(), &err, timeoutMs)) return "";
    }
    return m[1];
  }

  // Waits for the exit (failing the test after a generous limit) and collects all output: the
  // exit code, or 128 + the signal that ended it, or -1 when it did not end in time.
  int Wait(int timeoutMs = 60000) {
    for (bool outOpen = true, errOpen = true; outOpen || errOpen;) {
      pollfd p[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
      if (poll(p, 2, timeoutMs) <= 0) {
        ADD_FAILURE() << "the child did not end; stderr so far: " << err;
        return -1;
      }
      if (p[0].revents) outOpen = Pump(out_.get(), &out, 0);
      if (p[1].revents) errOpen = Pump(err_.get(), &err, 0);
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string out, err;

 private:
  static bool Pump(int fd, std::string* into, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (timeoutMs > 0 && poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into->append(buffer, static_cast<size_t>(n));
    return true;
  }
  pid_t pid_ = -1;
  ce::UniqueFd out_, err_;
};

}  // namespace ce::testing
