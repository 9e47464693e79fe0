#pragma once
// Finding a running program's top-level window by its title, as the terminal's FindWindow
// does. A window makes its title findable by holding a WindowTitleClaim for its lifetime.
// Titles are scoped to the terminal ($CE_ROOT) and to the user, and a claim vanishes with its
// process, so a crashed program never blocks the next start.

#include <string>
#include <string_view>

#include "ce/unique_fd.h"

namespace ce {

// True when a window of this terminal holds `title` (UTF-8).
bool FindTopLevelWindow(std::string_view title);

class WindowTitleClaim {
 public:
  explicit WindowTitleClaim(std::string_view title);

  // False when another window already holds the title or the claim could not be made.
  bool Held() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
};

}  // namespace ce
