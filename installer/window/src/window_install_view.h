#pragma once
// The install workflow's view of TForm1: the progress bar and its label, the red status text,
// the folder dialog and the monitor. Moving the bar lets the window paint; user input that
// arrives meanwhile is dropped by the form.

#include "installer/install_workflow.h"

namespace installer {

class TForm1;

class WindowInstallView : public InstallView {
 public:
  explicit WindowInstallView(TForm1& form) : form_(form) {}
  void Show() override;
  void SetPosition(int position) override;
  void ShowStatusError(const std::string& text) override;
  void SetProgressText(const std::string& text) override;
  std::optional<std::filesystem::path> PickFolder() override;
  void StopMonitor() override;
  void StartMonitor() override;

 private:
  void Paint();
  TForm1& form_;
};

}  // namespace installer
