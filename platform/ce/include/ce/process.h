#pragma once
// Starting a program the way the terminal's CreateProcess does with no command line:
// the caller does not wait, and no zombie is left behind.

#include <string>

namespace ce {

// Starts the host program `hostPath` with argv = { hostPath } and the caller's environment.
// Returns true once the program's image has replaced the child, false (with `*error` set
// when given) if it could not be started: missing, not executable, not a program.
// Safe in a multithreaded process: between fork and exec only async-signal-safe calls run.
bool StartProcessDetached(const std::string& hostPath, std::string* error = nullptr);

}  // namespace ce
