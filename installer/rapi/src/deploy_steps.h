#pragma once
// What one kind of deployment does at the steps of the walk both kinds share (Rapi::Deploy):
// onto the terminal over the Remote API, or into a PC folder for the removable model.

#include <functional>
#include <string>

#include "folder_copy.h"
#include "installer/progress.h"

namespace installer {

struct DeploySteps {
  std::function<void()> prepare;  // between positions 0 and 10, before the files are listed
  // After the files are listed; false (its cause recorded) copies nothing.
  std::function<bool()> open;
  // One file of the distribution by its name; a stop is told as Stopped.
  std::function<FolderCopyResult(const std::string& name, const FolderCopyHooks& hooks)> copy;
  // Once every file is whole, before position 100; false fails the deployment.
  std::function<bool(InstallProgress& bar)> finish;
  bool reportFiles = false;  // InstallProgress::FileCopied after each file that was not stopped
};

}  // namespace installer
