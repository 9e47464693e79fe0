#pragma once
// What `qdx-host call` accepts for each Rem... function, checked before a connection is made.

#include <string>
#include <string_view>
#include <vector>

namespace qdx::host {

// Room for the largest answer a peer can send in one go (RemReadFile's count at most).
constexpr long long kAnswerRoom = 1 << 21;

// ARGS: the function's name, then its arguments as typed. False with the problem when the
// function is unknown, the count is wrong or a number is no number.
bool CheckCall(const std::vector<std::string>& args, std::string* problem);

// The kinds of FUNCTION's arguments, one letter each (t: a name or text in the terminal's code
// page, n: a number, c: a byte count, d: data passed as typed); empty for an unknown function.
std::string_view ArgumentKinds(const std::string& function);

// A decimal number in [MIN, MAX].
bool ParseNumber(const std::string& text, long long min, long long max, long long* out);

}  // namespace qdx::host
