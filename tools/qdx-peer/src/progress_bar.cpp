/*
 * Redraws one line in place with a carriage return, only when the whole percentage changes.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace qdx::peer {

ProgressBar::ProgressBar(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), shown_(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  if (shown_ && lastPercent_ >= 0) std::fputc('\n', stderr);
}

void ProgressBar::Update(uint64_t done) {
  if (!shown_) return;
  // A total of 0 counts as complete, which also avoids dividing by zero.
  int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  if (percent > 100) percent = 100;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  // At 50 percent, 50 * 30 / 100 gives 15 marks and 15 blanks.
  int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
               "##############################", kWidth - filled, "", percent);
  std::fflush(stderr);
}

}  // namespace qdx::peer
