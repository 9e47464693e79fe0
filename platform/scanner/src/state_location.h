#pragma once
// Where the simulated scanner keeps its state, and the lock that lets one program at a time
// open it, as a real scanner answers "busy" to a second opener.

#include <cstdint>
#include <string>

#include "ce/unique_fd.h"

namespace scan {

// The state file: $SCNAPI32_STATE when set, an empty path (state in memory only) when it is
// set but empty, else "orvel/scanner.state" under $XDG_STATE_HOME (default ~/.local/state),
// whose folders are made. False, with *error, when no file can be had.
bool ResolveStatePath(std::string* path, std::string* error);

// An exclusive lock on a state file across processes, held while the scanner is open. It is a
// lock on "<state file>.lock", for the state file itself is replaced on every change; the
// kernel drops it with its process, so a crashed program never keeps the scanner.
class StateFileLock {
 public:
  StateFileLock() = default;
  ~StateFileLock() { Release(); }
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

  // 0 once held; SCAN_ERROR_BUSY when another holder has it, SCAN_ERROR_WRITE_FAULT when the
  // lock file cannot be made; *error says why.
  int32_t Acquire(const std::string& statePath, std::string* error);
  void Release();

 private:
  ce::UniqueFd fd_;
};

}  // namespace scan
