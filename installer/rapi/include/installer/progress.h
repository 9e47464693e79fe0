#pragma once
// What the deployment moves along: the window's progress bar, or the headless bar.

namespace installer {

class InstallProgress {
 public:
  virtual ~InstallProgress() = default;
  // Makes the bar visible. Called on the deploying thread.
  virtual void Show() = 0;
  // 0..100. Called on the deploying thread, once per step and per file, never per block.
  virtual void SetPosition(int position) = 0;
};

}  // namespace installer
