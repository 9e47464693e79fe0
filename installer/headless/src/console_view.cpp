#include "console_view.h"

#include <unistd.h>

namespace installer {

ConsoleView::ConsoleView(std::string label, std::optional<std::filesystem::path> target)
    : label_(std::move(label)), target_(std::move(target)) {}

void ConsoleView::BytesSent(uint64_t done, uint64_t total) {
  if (!bar_) bar_ = std::make_unique<ce::cli::ProgressBar>(label_, total, STDERR_FILENO);
  bar_->Update(done);
}

void ConsoleView::EndBar() {
  if (bar_) bar_->Finish();
}

void ConsoleView::ShowStatusError(const std::string& text) {
  EndBar();
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The outcome's text is told once, on standard output, after the bar has ended on its own line.
void ConsoleView::SetProgressText(const std::string& text) {
  EndBar();
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace installer
