#pragma once
// A progress line on a terminal: label, bar, percent, bytes, rate and time left, as wide as the
// terminal, redrawn in place and ended once. Nothing is drawn when the stream is no terminal.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ce::cli {

// Columns of the terminal on FD: its window size, else $COLUMNS, else 80.
int TerminalColumns(int fd);

// The line for DONE of TOTAL bytes after SECONDS, at most WIDTH - 1 columns (writing the last
// column wraps on some terminals). FINISHED shows the time taken instead of the time left.
std::string ProgressLine(std::string_view label, uint64_t done, uint64_t total, double seconds,
                         int width, bool finished);

class ProgressBar {
 public:
  ProgressBar(std::string label, uint64_t total, int fd = 2);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void Update(uint64_t done);
  // Draws the last state and ends the line; later calls do nothing.
  void Finish();

 private:
  void Draw(bool finished);

  std::string label_;
  uint64_t total_;
  int fd_;
  bool shown_;
  bool ended_ = false;
  uint64_t done_ = 0;
  int lastPercent_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace ce::cli
