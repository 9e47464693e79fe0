#include "fleet_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "ce/progress_bar.h"
#include "installer/install_workflow.h"

namespace installer {
namespace {

// Redraws come at most this often; a fleet's workers report far faster than anyone reads.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr int kLeastBar = 4;
// Positions from the shortcut on: the files are all there.
constexpr int kStartingPosition = 90;
constexpr size_t kLongestState = 10;  // "connecting"

// Columns a UTF-8 text takes, one per character.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last `columns` characters of `text`: an endpoint's port tells terminals apart best.
std::string KeepEnd(const std::string& text, size_t columns) {
  size_t width = Width(text);
  size_t at = 0;
  for (size_t drop = width > columns ? width - columns : 0; drop > 0; ++at)
    if ((text[at + 1] & 0xC0) != 0x80) --drop;
  return text.substr(at);
}

}  // namespace

FleetState InstallStateOf(const FleetTerminal& t) {
  if (!t.started) return FleetState::Waiting;
  if (t.finished) return t.Succeeded() ? FleetState::Installed : FleetState::Failed;
  // The worker tells its failure before it ends (the connection released, the traces written).
  if (t.progress.progressText == kInstallFailedText || !t.progress.statusError.empty()) return FleetState::Failed;
  if (!t.progress.shown && t.progress.bytesDone == 0) return FleetState::Connecting;
  return t.progress.position >= kStartingPosition ? FleetState::Starting : FleetState::Copying;
}

int PercentOf(const FleetTerminal& t) {
  if (t.Succeeded()) return 100;
  const TerminalProgress& p = t.progress;
  if (p.bytesTotal == 0) return 0;
  return static_cast<int>(std::min(p.bytesDone, p.bytesTotal) * 100 / p.bytesTotal);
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

FleetDisplay::FleetDisplay(std::FILE* out, bool tty, const std::vector<FleetTerminal>& terminals, int columns)
    : out_(out), tty_(tty), terminals_(terminals), columns_(columns), shown_(terminals.size()) {
  for (const FleetTerminal& t : terminals) endpointWidth_ = std::max(endpointWidth_, Width(t.endpoint));
}

void FleetDisplay::Changed(size_t index) {
  const FleetTerminal& t = terminals_[index];
  Shown now{InstallStateOf(t), PercentOf(t)};
  Shown before = shown_[index];
  if (now.state == before.state && now.percent == before.percent) return;
  shown_[index] = now;
  if (!tty_) {
    std::fprintf(out_, "%s\t%s\t%d%%\n", t.endpoint.c_str(), StateName(now.state), now.percent);
    std::fflush(out_);
    return;
  }
  // A state is news (a failure above all); percentages may wait for the next redraw.
  if (now.state != before.state || std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) Redraw();
}

void FleetDisplay::Finish() {
  if (tty_) Redraw();
}

std::string FleetDisplay::Line(const FleetTerminal& t, int columns) const {
  const size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 1;
  const int percent = PercentOf(t);
  char head[8];
  std::snprintf(head, sizeof head, "%3d%%", percent);
  const std::string tail = std::string(head) + " " + StateName(InstallStateOf(t));
  const std::string endpoint = t.endpoint + std::string(endpointWidth_ - Width(t.endpoint), ' ');
  // endpoint, two spaces, "[" bar "] ", then the percentage and the longest state
  const size_t fixed = endpointWidth_ + 2 + 3 + 5 + kLongestState;
  if (room >= fixed + kLeastBar) {
    size_t cells = room - fixed;
    size_t filled = static_cast<size_t>(percent) * cells / 100;
    return endpoint + "  [" + std::string(filled, '#') + std::string(cells - filled, '.') + "] " + tail;
  }
  // Too narrow for a bar: the percentage and state stay whole, the endpoint keeps its end.
  if (room <= Width(tail) + 1) return KeepEnd(tail, room);
  return KeepEnd(t.endpoint, std::min(endpointWidth_, room - Width(tail) - 1)) + " " + tail;
}

int FleetDisplay::Columns() const { return columns_ > 0 ? columns_ : ce::cli::TerminalColumns(fileno(out_)); }

int FleetDisplay::ScreenRows() const {
  winsize size{};
  // 0 means the height is unknown, and Redraw then draws one line for every terminal.
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return 0;
  return size.ws_row;
}

void FleetDisplay::Redraw() {
  lastDraw_ = std::chrono::steady_clock::now();
  const int columns = Columns();
  std::vector<std::string> lines;
  for (const FleetTerminal& t : terminals_) lines.push_back(Line(t, columns));
  // Lines above the screen's top cannot be redrawn: a fleet taller than the screen shows the
  // terminals at work and a tally of the rest.
  int rows = ScreenRows();
  if (rows > 2 && lines.size() > static_cast<size_t>(rows - 1)) {
    lines.clear();
    size_t waiting = 0, installed = 0, failed = 0;
    for (const FleetTerminal& t : terminals_) {
      FleetState state = InstallStateOf(t);
      if (state == FleetState::Waiting) ++waiting;
      else if (state == FleetState::Installed) ++installed;
      else if (state == FleetState::Failed) ++failed;
      else if (lines.size() < static_cast<size_t>(rows - 2)) lines.push_back(Line(t, columns));
    }
    std::string tally = std::to_string(installed) + " installed, " + std::to_string(failed) + " failed, " +
                        std::to_string(waiting) + " waiting";
    lines.push_back(tally.substr(0, static_cast<size_t>(std::max(1, columns - 1))));
  }
  std::string screen;
  if (drawnLines_ > 0) screen += "\033[" + std::to_string(drawnLines_) + "A";
  for (const std::string& line : lines) screen += "\r\033[K" + line + "\n";
  screen += "\033[J";
  std::fputs(screen.c_str(), out_);
  std::fflush(out_);
  drawnLines_ = static_cast<int>(lines.size());
}

}  // namespace installer
