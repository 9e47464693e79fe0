#pragma once
// Which of the connected terminals the window installs onto. With several, the first one the
// link manager lists until the user picks another; a terminal the user picked stays chosen
// when it leaves, so that nothing is installed onto another one unasked. A terminal named by
// $RAPI_DEVICE at start-up is the only one ever chosen.

#include <string>
#include <vector>

#include "installer/terminal_device.h"

namespace installer {

class TerminalChoice {
 public:
  // `fixed`: the terminal named at start-up, or empty when the window chooses.
  explicit TerminalChoice(std::string fixed = {});

  // The manager's connected terminals now. True when the chosen selector changed.
  bool Update(std::vector<ConnectedTerminal> connected);
  // The user picks a terminal by its selector. True when the chosen selector changed.
  bool Pick(const std::string& selector);

  bool fixed() const { return fixed_; }
  // The selector for $RAPI_DEVICE; empty while none was ever chosen.
  const std::string& chosen() const { return chosen_; }
  // The chosen terminal's entry while it is connected, else null.
  const ConnectedTerminal* Shown() const;
  const std::vector<ConnectedTerminal>& connected() const { return connected_; }
  // How the chosen terminal was last seen (its selector alone when never seen).
  const ConnectedTerminal& lastSeen() const { return lastSeen_; }

 private:
  const ConnectedTerminal* Find(const std::string& selector) const;

  bool fixed_ = false;
  bool picked_ = false;  // by the user
  std::string chosen_;
  ConnectedTerminal lastSeen_;
  std::vector<ConnectedTerminal> connected_;
};

}  // namespace installer
