#include "ce/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ce::cli {
namespace {

// UTF-8 text is counted by code points: a file name in Cyrillic is as wide as it looks.
int Columns(std::string_view text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The last COLUMNS columns of TEXT behind "...": the end of a name tells files apart.
std::string KeepEnd(std::string_view text, int columns) {
  if (Columns(text) <= columns) return std::string(text);
  if (columns <= 3) return std::string(static_cast<size_t>(columns > 0 ? columns : 0), '.');
  size_t start = text.size();
  for (int kept = 0; start > 0;) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80 && ++kept == columns - 3) break;
  }
  return "..." + std::string(text.substr(start));
}

std::string Bytes(double n) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (n >= 1024 && unit < 4) {
    n /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) std::snprintf(text, sizeof text, "%.0f B", n);
  else std::snprintf(text, sizeof text, "%.1f %s", n, units[unit]);
  return text;
}

std::string Duration(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

std::string ProgressLine(std::string_view label, uint64_t done, uint64_t total, double seconds,
                         int width, bool finished) {
  if (done > total) done = total;
  int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  double rate = seconds > 0.05 ? static_cast<double>(done) / seconds : 0;
  char head[8];
  std::snprintf(head, sizeof head, "%3d%%", percent);
  std::string timing;
  if (finished) timing = "in " + Duration(seconds);
  else if (rate > 0) timing = "ETA " + Duration(static_cast<double>(total - done) / rate);
  else timing = "ETA --:--";
  // In order of worth: what is dropped first when the line is narrow comes last.
  std::vector<std::string> stats = {head, Bytes(static_cast<double>(done)), timing,
                                    rate > 0 ? Bytes(rate) + "/s" : "--/s"};
  auto joined = [&] {
    std::string text = stats[0] + " " + stats[1];
    if (stats.size() > 3) text += " " + stats[3];
    if (stats.size() > 2) text += " " + stats[2];
    return text;
  };
  int room = width - 1;
  int labelColumns = Columns(label);
  int labelAtLeast = labelColumns < 12 ? labelColumns : 12;
  while (stats.size() > 1 && labelAtLeast + 1 + Columns(joined()) > room) stats.pop_back();
  std::string tail = joined();
  int left = room - Columns(tail) - 1;  // for the label, a space and the bar
  constexpr int kLeastBar = 4;
  int barCells = left - labelColumns - 1 - 2;
  std::string line;
  if (barCells >= kLeastBar) {
    int filled = total == 0 ? barCells : static_cast<int>(done * static_cast<uint64_t>(barCells) / total);
    line = std::string(label) + " [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(barCells - filled), '.') + "] ";
  } else {
    line = KeepEnd(label, left) + " ";
  }
  line += tail;
  return Columns(line) <= room ? line : KeepEnd(line, room);
}

ProgressBar::ProgressBar(std::string label, uint64_t total, int fd)
    : label_(std::move(label)), total_(total), fd_(fd), shown_(isatty(fd) == 1),
      start_(std::chrono::steady_clock::now()) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(uint64_t done) {
  done_ = done;
  if (!shown_ || ended_) return;
  int percent = total_ == 0 ? 100 : static_cast<int>((done < total_ ? done : total_) * 100 / total_);
  auto now = std::chrono::steady_clock::now();
  // Each percent is drawn, and the rate and time left a few times a second between them.
  if (percent == lastPercent_ && now - lastDraw_ < std::chrono::milliseconds(250)) return;
  lastPercent_ = percent;
  lastDraw_ = now;
  Draw(false);
}

void ProgressBar::Finish() {
  if (!shown_ || ended_) return;
  ended_ = true;
  Draw(true);
  (void)!write(fd_, "\n", 1);
}

void ProgressBar::Draw(bool finished) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The line never reaches the last column, so clearing behind it keeps no wrapped rest.
  std::string text = "\r" + ProgressLine(label_, done_, total_, seconds, TerminalColumns(fd_), finished) + "\033[K";
  (void)!write(fd_, text.data(), text.size());
}

}  // namespace ce::cli
