/*
 * Checks the progress display at two levels. ProgressBar draws into a real pseudo-terminal or a
 * pipe, and the test reads back the raw bytes and splits them into single draws. ProgressLine is
 * called directly with fixed byte counts and times, so its text can be checked without a clock.
 * Both levels hold the line to one column less than the width, counting characters rather than
 * bytes.
 */
#include "ce/progress_bar.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ce/pty_pair.h"

namespace {

int Columns(const std::string& text) {
  int n = 0;
  // UTF-8 continuation bytes have 10 as their top bits and are skipped, so the two bytes D0 9E
  // count as one column. This holds for text whose characters are each one column wide.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Everything written to the pseudo-terminal until it has been quiet for a moment.
std::string Drain(int master) {
  std::string all;
  char buffer[4096];
  // Ends after 200 ms without output; end of file or a read error ends it too.
  for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 200) > 0;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    all.append(buffer, static_cast<size_t>(n));
  }
  return all;
}

TEST(ProgressBar, FillsTheTerminalsWidthAndEndsOnOneLine) {
  for (unsigned short width : {40, 120}) {
    ce::testing::PtyPair pty;
    int device = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(device, 0);
    termios raw{};
    tcgetattr(device, &raw);
    // Raw mode turns off output processing. Otherwise the terminal would turn the final newline
    // into "\r\n", and the loop below would take that extra '\r' for a draw without its clearing
    // sequence.
    cfmakeraw(&raw);
    tcsetattr(device, TCSANOW, &raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = width;
    ASSERT_EQ(ioctl(device, TIOCSWINSZ, &size), 0);
    {
      ce::cli::ProgressBar bar("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82-2026.bin", 10 << 20, device);
      // Steps of 1 MiB from 0 to 10 MiB make eleven updates, 0% to 100% by tens, which is where
      // the lower limit on draws comes from.
      for (uint64_t done = 0; done <= 10 << 20; done += 1 << 20) bar.Update(done);
      bar.Finish();
      // A second Finish must add nothing, and neither may the destructor: exactly one newline is
      // expected below.
      bar.Finish();
    }
    std::string screen = Drain(pty.master());
    close(device);

    SCOPED_TRACE("width " + std::to_string(width) + ": " + screen);
    ASSERT_EQ(std::count(screen.begin(), screen.end(), '\n'), 1) << "one line, ended once";
    EXPECT_EQ(screen.back(), '\n');
    std::string last;
    size_t draws = 0;
    // A draw runs from '\r' to the clear-to-end sequence, and the text between is measured. In
    // "\rabc\033[K" the return is at 0 and the sequence at 4, so substr(1, 3) gives "abc". The
    // increment steps past the return just handled.
    for (size_t at = 0; (at = screen.find('\r', at)) != std::string::npos; ++at) {
      size_t end = screen.find("\033[K", at);
      ASSERT_NE(end, std::string::npos) << "each draw clears what a longer one left";
      last = screen.substr(at + 1, end - at - 1);
      EXPECT_LE(Columns(last), width - 1) << "short of the last column, which wraps: " << last;
      // Where there is room, the bar takes it up.
      if (width == 120) {
        EXPECT_EQ(Columns(last), width - 1) << last;
      }
      ++draws;
    }
    EXPECT_GE(draws, 11u) << "each tenth is drawn";
    EXPECT_NE(last.find("100%"), std::string::npos) << last;
    EXPECT_NE(last.find("10.0 MiB"), std::string::npos) << last;
  }
}

TEST(ProgressBar, DrawsNothingWhenTheStreamIsNoTerminal) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  {
    ce::cli::ProgressBar bar("data.bin", 100, pipeEnds[1]);
    bar.Update(50);
    bar.Update(100);
  }
  // With the write end closed, reading an empty pipe gives 0 at once instead of blocking; a single
  // drawn byte would give 1.
  close(pipeEnds[1]);
  char byte;
  EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0);
  close(pipeEnds[0]);
}

TEST(ProgressLine, ShowsBytesRateAndTimeAndNarrowsInOrderOfWorth) {
  struct Case {
    const char* label;
    uint64_t done, total;
    double seconds;
    int width;
    bool finished;
    std::vector<std::string> shown, dropped;
  };
  // In the first case 512 KiB in 2 seconds is 256 KiB/s, and the remaining 512 KiB need 2 more
  // seconds, hence "ETA 0:02". With no time elapsed there is no rate, so dashes stand in, and an
  // empty file counts as 100% rather than dividing by zero. A finished line gives the time taken
  // in place of the ETA.
  const std::vector<Case> cases = {
      {"data.bin", 512 << 10, 1 << 20, 2, 120, false, {"data.bin [#", "50%", "512.0 KiB", "256.0 KiB/s", "ETA 0:02"}, {}},
      {"data.bin", 1 << 20, 1 << 20, 4, 120, true, {"100%", "1.0 MiB", "in 0:04"}, {"ETA"}},
      {"data.bin", 0, 1 << 20, 0, 120, false, {"  0%", "0 B", "--/s", "ETA --:--"}, {}},
      {"empty.txt", 0, 0, 0, 80, false, {"100%"}, {}},
      // At 40 columns the rate goes first, and the bar keeps some room.
      {"data.bin", 512 << 10, 1 << 20, 2, 40, false, {"data.bin [", "50%", "512.0 KiB", "ETA 0:02"}, {"/s"}},
      // A long name keeps its end; the numbers stay.
      {"\\FlashDisk\\reports\\2026\\\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.bin", 512 << 10, 1 << 20, 2, 40,
       false, {"...", "\xD1\x91\xD1\x82.bin", "50%", "512.0 KiB"}, {"FlashDisk"}},
  };
  for (const Case& c : cases) {
    std::string line = ce::cli::ProgressLine(c.label, c.done, c.total, c.seconds, c.width, c.finished);
    SCOPED_TRACE(line);
    EXPECT_LE(Columns(line), c.width - 1);
    for (const auto& text : c.shown) EXPECT_NE(line.find(text), std::string::npos) << text;
    for (const auto& text : c.dropped) EXPECT_EQ(line.find(text), std::string::npos) << text;
  }
}

}  // namespace
