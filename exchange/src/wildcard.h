#pragma once
// The terminal's name patterns: "*" any run of characters, "?" exactly one character, "*.*"
// every name (with or without a dot). Letters compare without regard to ASCII case, as names do
// on the terminal. Both texts are UTF-8; "?" takes one whole character.

#include <string_view>

namespace qdx {

bool MatchesWildcard(std::string_view pattern, std::string_view name);

}  // namespace qdx
