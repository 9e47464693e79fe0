#pragma once
// The install workflow's view of TForm1: the progress bar and its label, the red status text,
// the folder dialog and the monitor. Every block lets the window paint, take the banner's turns
// and its close; user input that arrives meanwhile is dropped by the form.

#include "installer/install_workflow.h"

namespace installer {

class TForm1;

class WindowInstallView : public InstallView {
 public:
  explicit WindowInstallView(TForm1& form) : form_(form) {}
  void Show() override;
  void SetPosition(int position) override;
  void BytesSent(uint64_t done, uint64_t total) override;
  bool StopRequested() override;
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
