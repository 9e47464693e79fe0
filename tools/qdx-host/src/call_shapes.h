#pragma once
// `qdx-host call FUNCTION ARG...`: one table of the Rem... functions it runs, each with the
// kinds of its arguments and outputs and the types qdx_ce.h declares for it. The table checks a
// call before a connection is made and runs it once the function is bound.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::host {

// Room for the largest answer a peer can send in one go (RemReadFile's count at most).
constexpr long long kAnswerRoom = 1 << 21;

// ARGS: the function's name, then its arguments as typed. False with the problem when the
// function is unknown, the count is wrong or a number is no number.
bool CheckCall(const std::vector<std::string>& args, std::string* problem);

// Every function call runs, with its arguments, for --help.
std::string DescribeCalls();

// The kinds of FUNCTION's arguments, one letter each (t: a name or text in the terminal's code
// page, n: a number, c: a byte count, d: data passed as typed); empty for an unknown function.
std::string_view ArgumentKinds(const std::string& function);

// Runs the checked call ARGS (texts already in the terminal's code page) of the entry point at
// SYMBOL, with BUFFER (kAnswerRoom bytes, zeroed) for what it writes back, and prints its
// outputs on standard output, one per line. Of the bytes read, as many as `bytesCame` tells
// after the call (the count asked when it cannot tell). Returns the function's result.
int32_t RunCall(const std::vector<std::string>& args, void* symbol, uint8_t* buffer,
                const std::function<std::optional<size_t>()>& bytesCame);

}  // namespace qdx::host
