// The fleet's rows on a console of 40 and 120 columns: drawn on a pseudo-terminal, read back
// through a small screen that wraps at the last column as a console does.

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ce/unique_fd.h"
#include "fleet_display.h"
#include "installer/install_workflow.h"

namespace installer::testing {
namespace {

// What a console shows after `bytes`: rows of characters, the cursor moved by CR, LF, ESC[nA,
// and cleared by ESC[K and ESC[J; writing past the last column wraps onto the next row.
class Screen {
 public:
  explicit Screen(size_t columns) : columns_(columns) {}
  void Feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t end = bytes.find_first_of("AKJ", i + 2);
        int n = end > i + 2 ? std::stoi(bytes.substr(i + 2, end - i - 2)) : 1;
        if (bytes[end] == 'A') row_ = row_ >= static_cast<size_t>(n) ? row_ - n : 0;
        if (bytes[end] == 'K') Row().resize(std::min(Row().size(), col_));
        if (bytes[end] == 'J') {
          Row().resize(std::min(Row().size(), col_));
          rows_.resize(row_ + 1);
        }
        i = end;
      } else if (c == '\r') {
        col_ = 0;
      } else if (c == '\n') {
        ++row_;
        col_ = 0;
      } else if ((c & 0xC0) != 0x80) {
        if (col_ == columns_) {  // autowrap
          ++row_;
          col_ = 0;
        }
        std::u32string& row = Row();
        if (row.size() <= col_) row.resize(col_ + 1, U' ');
        row[col_++] = static_cast<unsigned char>(c) < 0x80 ? c : U'?';
      }
    }
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& row : rows_) {
      std::string line(row.begin(), row.end());
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

 private:
  std::u32string& Row() {
    if (rows_.size() <= row_) rows_.resize(row_ + 1);
    return rows_[row_];
  }
  size_t columns_;
  std::vector<std::u32string> rows_;
  size_t row_ = 0, col_ = 0;
};

std::string Drain(int master) {
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
  return out;
}

// Three terminals: one copies a large file, one cannot be reached, one waits for its turn.
TEST(FleetDisplay, RowsFitTheConsoleCountBytesAndShowAFailureAtOnce) {
  for (unsigned short columns : {40, 120}) {
    SCOPED_TRACE(columns);
    int masterFd = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(openpty(&masterFd, &slave, nullptr, nullptr, &size), 0);
    ce::UniqueFd master(masterFd);
    fcntl(master.get(), F_SETFL, O_NONBLOCK);
    // No translation of "\n" into "\r\n": the screen sees what the display wrote.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::FILE* out = fdopen(slave, "w");
    ASSERT_NE(out, nullptr);
    std::vector<FleetTerminal> fleet(3);
    fleet[0].endpoint = "127.0.0.1:40001";
    fleet[1].endpoint = "127.0.0.1:40002";
    fleet[2].endpoint = "127.0.0.1:40003";
    FleetDisplay display(out, true, fleet);
    Screen screen(columns);
    auto shown = [&] {
      screen.Feed(Drain(master.get()));
      return screen.Lines();
    };
    auto row = [&](size_t i) {
      std::vector<std::string> lines = shown();
      return i < lines.size() ? lines[i] : std::string();
    };

    fleet[0].started = fleet[1].started = true;
    display.Changed(0);
    display.Changed(1);
    EXPECT_NE(row(0).find("0% connecting"), std::string::npos) << row(0);
    EXPECT_NE(row(2).find("0% waiting"), std::string::npos) << row(2);

    // 300 of 400 MB gone within the first file: a row of bytes, not of files.
    fleet[0].progress.Take("show");
    fleet[0].progress.Take("position 20");
    fleet[0].progress.Take("bytes 314572800 419430400");
    display.Changed(0);
    EXPECT_NE(row(0).find(" 75% copying"), std::string::npos) << row(0);

    // The unreachable terminal fails before its worker has ended, and is shown so at once.
    fleet[1].progress.Take(std::string("text ") + kInstallFailedText);
    display.Changed(1);
    EXPECT_NE(row(1).find("failed"), std::string::npos) << row(1);
    fleet[1].finished = true;
    fleet[1].exitCode = 1;
    display.Changed(1);

    fleet[0].progress.Take("bytes 419430400 419430400");
    fleet[0].progress.Take("position 100");
    fleet[0].finished = true;
    fleet[0].exitCode = 0;
    display.Changed(0);
    fleet[2].started = true;
    fleet[2].finished = true;
    fleet[2].exitCode = 1;
    display.Changed(2);
    display.Finish();
    std::fclose(out);

    std::vector<std::string> lines = shown();
    ASSERT_EQ(lines.size(), 3u) << "one row per terminal, redrawn in place";
    const char* states[] = {"100% installed", "0% failed", "0% failed"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_LT(lines[i].size(), columns) << lines[i];
      EXPECT_NE(lines[i].find(states[i]), std::string::npos) << lines[i];
      EXPECT_NE(lines[i].find(":4000" + std::to_string(i + 1) + " "), std::string::npos) << "which terminal: " << lines[i];
      if (columns == 120) {
        EXPECT_NE(lines[i].find("  ["), std::string::npos) << "a bar: " << lines[i];
        EXPECT_GT(lines[i].size(), 100u) << "as wide as the console: " << lines[i];
      }
    }
  }
}

}  // namespace
}  // namespace installer::testing
