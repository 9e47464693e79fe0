#pragma once
// ce-terminal.processes holds one line per started program: the program's terminal path and
// its command line, with every control character and '%' written as "%XX" (two hex digits),
// so a command line holding a line break stays on its line.

#include <string>
#include <string_view>

namespace rapi::terminal {

std::string ProcessLogLine(std::string_view started);

}  // namespace rapi::terminal
