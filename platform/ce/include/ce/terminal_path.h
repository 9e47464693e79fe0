#pragma once
// Terminal paths ("\FlashDisk\Orvel\Orvel.exe") live under one host folder, the terminal root.

#include <string>
#include <string_view>

namespace ce {

// The host folder that stands for the terminal's "\": $CE_ROOT, or "/" when unset or empty.
// Read on every call so that a test may point it elsewhere.
std::string TerminalRoot();

// Maps a terminal path (UTF-8, "\" or "/" separated) to a host path under `root`.
// Repeated separators and "." collapse, ".." climbs but never above the root, a trailing
// separator is dropped, and a relative path is taken from the root (the terminal has no
// current folder). The root itself maps to `root` unchanged.
std::string MapTerminalPath(std::string_view terminalPath, std::string_view root);

// Same, under TerminalRoot().
std::string MapTerminalPath(std::string_view terminalPath);

// The terminal separates with "\"; "/" is taken as well.
inline bool IsTerminalSeparator(char c) { return c == '\\' || c == '/'; }

// The last part of a path ("\a\b.txt" -> "b.txt"), trailing separators ignored.
std::string TerminalBaseName(std::string_view path);

// NAME inside FOLDER, with one "\" between them.
std::string InTerminalFolder(std::string_view folder, std::string_view name);

}  // namespace ce
