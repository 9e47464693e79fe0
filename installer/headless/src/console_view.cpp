#include "console_view.h"

#include <unistd.h>

namespace installer {

ConsoleView::ConsoleView(std::optional<std::filesystem::path> target)
    : target_(std::move(target)), tty_(isatty(STDERR_FILENO) == 1) {}

ConsoleView::~ConsoleView() { EndBar(); }

void ConsoleView::Show() {
  shown_ = true;
  Draw();
}

void ConsoleView::SetPosition(int position) {
  position_ = position;
  Draw();
}

void ConsoleView::Draw() {
  if (!tty_ || !shown_) return;
  constexpr int kWidth = 30;
  int filled = position_ * kWidth / 100;
  std::string bar = std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r\033[K[%s] %3d%% %s", bar.c_str(), position_, text_.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ConsoleView::EndBar() {
  if (drawn_) std::fputs("\n", stderr);
  drawn_ = false;
}

void ConsoleView::ShowStatusError(const std::string& text) {
  EndBar();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void ConsoleView::SetProgressText(const std::string& text) {
  text_ = text;
  Draw();
  EndBar();
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::optional<std::filesystem::path> ConsoleView::PickFolder() { return target_; }

}  // namespace installer
