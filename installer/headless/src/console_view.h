#pragma once
// The install workflow on a console: a progress bar on standard error when it is a terminal,
// the progress texts as lines on standard output, errors on standard error.

#include <cstdio>
#include <optional>
#include <string>

#include "installer/install_workflow.h"

namespace installer {

class ConsoleView : public InstallView {
 public:
  // `target` is the folder given for the removable model, if any.
  explicit ConsoleView(std::optional<std::filesystem::path> target);
  ~ConsoleView() override;

  void Show() override;
  void SetPosition(int position) override;
  void ShowStatusError(const std::string& text) override;
  void SetProgressText(const std::string& text) override;
  std::optional<std::filesystem::path> PickFolder() override;

 private:
  void Draw();
  void EndBar();

  std::optional<std::filesystem::path> target_;
  bool tty_;
  bool shown_ = false;
  bool drawn_ = false;
  int position_ = 0;
  std::string text_;
};

}  // namespace installer
