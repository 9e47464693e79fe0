#pragma once
// The install workflow on a console: a progress line on standard error when it is a terminal
// (the model, a bar, bytes, rate and time left, as wide as the terminal), the progress texts as
// lines on standard output, errors on standard error.

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "ce/progress_bar.h"
#include "installer/install_workflow.h"

namespace installer {

class ConsoleView : public InstallView {
 public:
  // `label` leads the progress line (the model); `target` is the folder given for the
  // removable model, if any.
  ConsoleView(std::string label, std::optional<std::filesystem::path> target);

  // The deployment stops at its next block once `*flag` is not zero (set by a signal handler).
  void StopWhen(const volatile std::sig_atomic_t* flag) { stop_ = flag; }

  void Show() override {}
  void SetPosition(int) override {}
  void BytesSent(uint64_t done, uint64_t total) override;
  void ShowStatusError(const std::string& text) override;
  void SetProgressText(const std::string& text) override;
  std::optional<std::filesystem::path> PickFolder() override { return target_; }
  bool StopRequested() override { return stop_ != nullptr && *stop_ != 0; }

 private:
  // Ends the progress line once, before any other text is written.
  void EndBar();

  std::string label_;
  std::optional<std::filesystem::path> target_;
  std::unique_ptr<ce::cli::ProgressBar> bar_;
  const volatile std::sig_atomic_t* stop_ = nullptr;
};

}  // namespace installer
