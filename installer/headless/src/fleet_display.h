#pragma once
// A fleet install while it runs: on a terminal, one line per terminal (endpoint, bar, percentage,
// state) redrawn in place; otherwise a plain "ENDPOINT<TAB>STATE<TAB>N%" line at each change.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fleet_runner.h"

namespace installer {

enum class FleetState { Waiting, Connecting, Copying, Starting, Installed, Failed };

FleetState InstallStateOf(const FleetTerminal& terminal);
const char* StateName(FleetState state);

class FleetDisplay {
 public:
  // `terminals` must outlive the display. `tty` chooses the redrawn lines.
  FleetDisplay(std::FILE* out, bool tty, const std::vector<FleetTerminal>& terminals);

  // The terminal at `index` changed.
  void Changed(size_t index);
  // Draws the last state; call once, when every worker has ended.
  void Finish();

 private:
  struct Shown {
    FleetState state = FleetState::Waiting;
    int position = -1;
  };
  void Redraw();
  std::string Line(const FleetTerminal& terminal) const;
  int ScreenRows() const;

  std::FILE* out_;
  bool tty_;
  const std::vector<FleetTerminal>& terminals_;
  std::vector<Shown> shown_;
  size_t endpointWidth_ = 0;
  int drawnLines_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace installer
