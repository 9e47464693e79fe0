#pragma once
// The asking side of qdx-host: connects out to a peer (qdx-peer serve) through the library's
// ClientConnect and runs one command: put, get, ls, or call of any Rem... function.

#include <string>
#include <vector>

namespace qdx::host {

extern const char kAskUsage[];

// True for the subcommands handled here.
bool IsAskCommand(const std::string& name);
// What RunAsk returns for --help among its options (no exit code of the program).
inline constexpr int kAskedForHelp = -1;
// args: the whole command line after the program name. Returns the exit code, or kAskedForHelp.
int RunAsk(const std::vector<std::string>& args);

}  // namespace qdx::host
