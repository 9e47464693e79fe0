/*
 * Shows the progress of a fleet from the live list of terminals, which it reads by reference and
 * does not change. Changed drops reports that alter neither state nor position, then prints a
 * plain line or, on a terminal, redraws the whole block at a limited rate. Redraw builds the block
 * from the current data and moves the cursor up over the previous one, so nothing else should
 * write to that terminal between draws. Finish is needed to show changes that the rate limit held
 * back.
 */
#include "fleet_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace installer {
namespace {

// Redraws come at most this often; a fleet's workers report far faster than anyone reads.
constexpr std::chrono::milliseconds kRedrawInterval{100};
// Each cell of the bar stands for five percent.
constexpr int kBarWidth = 20;
// Positions from the shortcut on: the files are all there.
constexpr int kStartingPosition = 90;

// Success counts as 100 even if the last reported position was lower.
int PositionOf(const FleetTerminal& t) { return t.Succeeded() ? 100 : t.progress.position; }

}  // namespace

// The order of the tests matters: `finished` is looked at before the progress, so a terminal that
// failed at 95 is Failed and not Starting.
FleetState InstallStateOf(const FleetTerminal& t) {
  if (!t.started) return FleetState::Waiting;
  if (t.finished) return t.Succeeded() ? FleetState::Installed : FleetState::Failed;
  if (!t.progress.shown) return FleetState::Connecting;
  return t.progress.position >= kStartingPosition ? FleetState::Starting : FleetState::Copying;
}

const char* StateName(FleetState state) {
  switch (state) {
    case FleetState::Waiting: return "waiting";
    case FleetState::Connecting: return "connecting";
    case FleetState::Copying: return "copying";
    case FleetState::Starting: return "starting";
    case FleetState::Installed: return "installed";
    case FleetState::Failed: return "failed";
  }
  return "";
}

FleetDisplay::FleetDisplay(std::FILE* out, bool tty, const std::vector<FleetTerminal>& terminals)
    : out_(out), tty_(tty), terminals_(terminals), shown_(terminals.size()) {
  // Measured once over all endpoints, so the bars line up and the padding in Line cannot go
  // negative.
  for (const FleetTerminal& t : terminals) endpointWidth_ = std::max(endpointWidth_, t.endpoint.size());
}

void FleetDisplay::Changed(size_t index) {
  const FleetTerminal& t = terminals_[index];
  Shown now{InstallStateOf(t), PositionOf(t)};
  if (now.state == shown_[index].state && now.position == shown_[index].position) return;
  shown_[index] = now;
  if (!tty_) {
    std::fprintf(out_, "%s\t%s\t%d%%\n", t.endpoint.c_str(), StateName(now.state), now.position);
    std::fflush(out_);
    return;
  }
  // A change within 100 ms of the last draw is not lost: the next redraw reads every terminal
  // afresh.
  if (std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) Redraw();
}

void FleetDisplay::Finish() {
  if (tty_) Redraw();
}

std::string FleetDisplay::Line(const FleetTerminal& t) const {
  // A negative position is shown as 0. At 47 percent, 47 * 20 / 100 gives 9 filled cells and 11
  // dots.
  int position = std::max(0, PositionOf(t));
  int filled = position * kBarWidth / 100;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", position);
  return t.endpoint + std::string(endpointWidth_ - t.endpoint.size() + 2, ' ') + "[" +
         std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.') +
         "] " + percent + " " + StateName(InstallStateOf(t));
}

int FleetDisplay::ScreenRows() const {
  winsize size{};
  // 0 means the height is unknown, and Redraw then draws one line for every terminal.
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 0;
  return size.ws_row;
}

void FleetDisplay::Redraw() {
  lastDraw_ = std::chrono::steady_clock::now();
  std::vector<std::string> lines;
  for (const FleetTerminal& t : terminals_) lines.push_back(Line(t));
  // Lines above the screen's top cannot be redrawn: a fleet taller than the screen shows the
  // terminals at work and a tally of the rest.
  int rows = ScreenRows();
  // Each line ends in a newline, so the cursor needs a row of its own. On 24 rows up to 23
  // terminals are listed in full; with more, at most 22 lines of working terminals and the tally
  // make 23 again.
  if (rows > 2 && lines.size() > static_cast<size_t>(rows - 1)) {
    lines.clear();
    size_t waiting = 0, installed = 0, failed = 0;
    for (const FleetTerminal& t : terminals_) {
      FleetState state = InstallStateOf(t);
      if (state == FleetState::Waiting) ++waiting;
      else if (state == FleetState::Installed) ++installed;
      else if (state == FleetState::Failed) ++failed;
      else if (lines.size() < static_cast<size_t>(rows - 2)) lines.push_back(Line(t));
    }
    lines.push_back(std::to_string(installed) + " installed, " + std::to_string(failed) + " failed, " +
                    std::to_string(waiting) + " waiting");
  }
  std::string screen;
  // Goes back to the first line of the previous block; the first draw has none, so it starts at
  // the cursor.
  if (drawnLines_ > 0) screen += "\033[" + std::to_string(drawnLines_) + "A";
  for (const std::string& line : lines) screen += "\r\033[K" + line + "\n";
  // Clears what is left below when this block is shorter than the previous one.
  screen += "\033[J";
  std::fputs(screen.c_str(), out_);
  std::fflush(out_);
  drawnLines_ = static_cast<int>(lines.size());
}

}  // namespace installer
