#pragma once
// Non-allocating form of MapTerminalPath for code that must not allocate per request
// (the exchange library's answering side). Same mapping rules as ce::MapTerminalPath.

#include <cstddef>
#include <span>
#include <string_view>

namespace ce {

// $CE_ROOT, or "/" when unset or empty; the environment's own storage, not copied.
std::string_view TerminalRootView();

// Writes the host path for `terminalPath` under `root` into `out`, zero-terminated, and sets
// `*length` to its length without the zero. Returns false, leaving `out` holding an empty
// string (when it has room for one), if the result and its zero do not fit.
bool MapTerminalPathInto(std::string_view terminalPath, std::string_view root,
                         std::span<char> out, size_t* length);

}  // namespace ce
