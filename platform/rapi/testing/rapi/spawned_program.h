#pragma once
// One program of the suite run for a test or a benchmark: its standard error goes to a log,
// the first line of its standard output (where it says it is ready) is kept, and it is stopped
// with SIGTERM when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ce/unique_fd.h"

namespace rapi::testing {

class SpawnedProgram {
 public:
  // Starts `args` (the program first) and waits for its first line of output; throws when none
  // comes (the program did not start), with its log.
  SpawnedProgram(std::vector<std::string> args, std::filesystem::path log) : log_(std::move(log)) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ce::UniqueFd readyRead{out[0]}, readyWrite{out[1]};
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // A test that dies without its destructors must not leave its program running.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      dup2(readyWrite.get(), STDOUT_FILENO);
      // The program inherits its standard error alone, not this descriptor of it.
      int err = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    readyWrite.reset();
    ready_ = ReadLine(readyRead.get());
    readyRead.reset();
    if (ready_.empty()) {
      Stop();
      throw std::runtime_error(args[0] + " did not start: " + Log());
    }
  }
  virtual ~SpawnedProgram() { Stop(); }
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // The first line it wrote.
  const std::string& readyLine() const { return ready_; }
  // The process, while it runs; -1 once stopped.
  pid_t pid() const { return pid_; }

  // SIGTERM and wait; true when it exited with status 0. Idempotent.
  bool Stop() {
    if (pid_ <= 0) return stoppedCleanly_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    stoppedCleanly_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return stoppedCleanly_;
  }

  // SIGKILL and wait: the program vanishes mid-work, its connections reset. Idempotent.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    stoppedCleanly_ = false;
  }

  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }

  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits up to `timeout` for `text` to appear in the log.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Log().find(text) != std::string::npos;
  }

 private:
  static std::string ReadLine(int fd) {
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::string ready_;
  bool stoppedCleanly_ = false;
};

}  // namespace rapi::testing
