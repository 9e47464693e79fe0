#pragma once
// `qdx-peer serve`: waits for a terminal that calls ClientConnect and answers its client
// functions against a PC folder until the terminal closes the link.

#include <string>
#include <vector>

namespace qdx::peer {

extern const char kServeUsage[];

// args: everything after "serve". Returns the exit code.
int RunServe(const std::vector<std::string>& args);

}  // namespace qdx::peer
