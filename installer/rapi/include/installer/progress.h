#pragma once
// What the deployment moves along: the window's progress bar, or the headless bar.

#include <cstdint>

namespace installer {

class InstallProgress {
 public:
  virtual ~InstallProgress() = default;
  // Makes the bar visible. Called on the deploying thread.
  virtual void Show() = 0;
  // 0..100. Called on the deploying thread, once per step and per file, never per block.
  virtual void SetPosition(int position) = 0;
  // After each file of a deployment onto the terminal, before the bar moves on: whether the
  // whole file reached the terminal. Only the fleet's per-terminal count listens.
  virtual void FileCopied(bool /*whole*/) {}
  // After each block: bytes of the distribution's files sent so far, of `total`. Only the
  // console's bar listens (it shows bytes, rate and time left).
  virtual void BytesSent(uint64_t /*done*/, uint64_t /*total*/) {}
  // Asked before each block: true ends the deployment there, its file under way removed.
  virtual bool StopRequested() { return false; }
};

}  // namespace installer
