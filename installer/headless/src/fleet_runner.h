#pragma once
// Runs one worker process per terminal of a fleet, at most `jobs` at once, and gathers what each
// says on its progress channel. The Remote API library holds one connection per process, so
// each terminal gets a process of its own, forked from this one with the catalogue and library
// already loaded; one that hangs up, stalls, fails or crashes ends only itself.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ce/unique_fd.h"
#include "progress_report.h"

namespace installer {

struct FleetTerminal {
  std::string endpoint;
  bool started = false;
  bool finished = false;
  int exitCode = -1;   // the worker's exit status; -1 when it ended otherwise
  int signal = 0;      // the signal that ended the worker, if one did
  std::string workerError;  // the last line the worker wrote to its standard error
  TerminalProgress progress;
  std::chrono::steady_clock::duration time{};  // from start to end of its worker

  bool Succeeded() const { return finished && exitCode == 0; }
};

class FleetRunner {
 public:
  // A worker's job, run in the forked child for one endpoint: writes its progress lines to
  // `progressFd` and returns the child's exit status. The child's standard output is
  // /dev/null; what it writes to standard error is kept as its last line.
  using Work = std::function<int(const std::string& endpoint, int progressFd)>;
  // Told the index of a terminal whose state changed.
  using Changed = std::function<void(size_t index)>;

  FleetRunner(const std::vector<std::string>& endpoints, Work work, int jobs);

  // Starts the workers in list order and returns once every one has ended. Call it while this
  // process runs no other thread: the children are forked without exec. Workers end with this
  // process (SIGTERM) should it die first. Once `stopAsked` says so, the running workers get
  // SIGTERM (to stop their copies cleanly) and no more start; those never started are told so.
  void Run(const Changed& changed, const std::function<bool()>& stopAsked = {});

  const std::vector<FleetTerminal>& terminals() const { return terminals_; }

 private:
  struct Worker {
    size_t index = 0;
    pid_t pid = -1;
    ce::UniqueFd progressFd;
    ce::UniqueFd errorFd;
    ce::UniqueFd pidFd;  // readable once the worker has ended; none where the kernel has none
    std::string progressLine;  // a line not yet ended
    std::string errorLine;
    std::chrono::steady_clock::time_point start;
  };

  void Start(size_t index, std::vector<Worker>& running);
  // Reads what is there; false at end of stream (the descriptor is then closed).
  bool Drain(Worker& worker, bool progress);
  // True once the worker has ended and said all; `block` waits for its end.
  bool Reap(Worker& worker, bool block);

  std::vector<FleetTerminal> terminals_;
  Work work_;
  int jobs_;
};

}  // namespace installer
