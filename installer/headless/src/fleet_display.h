#pragma once
// A fleet install while it runs: on a terminal, one line per terminal (endpoint, bar, percentage
// of the bytes, state) fitted to the terminal's width and redrawn in place; otherwise a plain
// "ENDPOINT<TAB>STATE<TAB>N%" line at each change.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet_runner.h"

namespace installer {

enum class FleetState { Waiting, Connecting, Copying, Starting, Installed, Failed };

// Failed as soon as the worker says the install failed, not only once it has ended.
FleetState InstallStateOf(const FleetTerminal& terminal);
const char* StateName(FleetState state);
// Percent of the distribution's bytes that reached the terminal; 100 once installed.
int PercentOf(const FleetTerminal& terminal);

class FleetDisplay {
 public:
  // `terminals` must outlive the display. `tty` chooses the redrawn lines; `columns` is the
  // terminal's width, 0 to ask the terminal on `out` (as the single progress line does).
  FleetDisplay(std::FILE* out, bool tty, const std::vector<FleetTerminal>& terminals, int columns = 0);

  // The terminal at `index` changed. A new state is drawn at once, a new percentage a few
  // times a second.
  void Changed(size_t index);
  // Draws the last state; call once, when every worker has ended.
  void Finish();

  // One row, at most `columns` - 1 columns wide (the last column wraps on some terminals).
  std::string Line(const FleetTerminal& terminal, int columns) const;

 private:
  struct Shown {
    FleetState state = FleetState::Waiting;
    int percent = -1;
  };
  void Redraw();
  int ScreenRows() const;
  int Columns() const;

  std::FILE* out_;
  bool tty_;
  const std::vector<FleetTerminal>& terminals_;
  int columns_;
  std::vector<Shown> shown_;
  size_t endpointWidth_ = 0;
  int drawnLines_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace installer
