#pragma once
// Words for a failure's cause, as cp and scp put them: what failed, where, and the system's
// reason.

#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// "the terminal at 127.0.0.1:5679": the terminal the Remote API library reaches now.
std::string TerminalName();

// The Windows text of a terminal's error code ("Access is denied"), with the code; "unknown
// error N" for a code outside the few the terminal answers.
std::string TerminalErrorText(uint32_t code);

// "'TEXT'", as cp quotes a file name.
std::string Quoted(std::string_view text);

}  // namespace installer
