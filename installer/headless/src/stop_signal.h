#pragma once
// SIGINT and SIGTERM during an install: the copy ends at its next block with the file under way
// removed, instead of the process ending with a part of a file under its final name. A second
// signal ends the process at once.

#include <csignal>

namespace installer {

// Installs the handlers; forked workers inherit them. `again`: a later signal too only asks
// (for a fleet's worker, which may get both the terminal's Ctrl+C and the fleet's SIGTERM).
void StopOnSignals(bool again = false);
// The signal that asked to stop, 0 while none did.
int StopSignal();
// For a view's StopRequested.
const volatile std::sig_atomic_t* StopFlag();

}  // namespace installer
