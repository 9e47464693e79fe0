/*
 * Matches a name against a pattern in a loop without recursion or allocation, going back to the
 * latest star whenever a later character fails to match.
 */
#include "wildcard.h"

#include <cstddef>

namespace qdx {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the UTF-8 character that starts at text[i] (1 for a stray byte).
size_t CharLength(std::string_view text, size_t i) {
  unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  size_t end = i + n;
  // A character cut short by the end counts as one byte, so the caller's index never passes the
  // end of the name.
  if (end > text.size()) return 1;
  for (size_t k = i + 1; k < end; ++k) {
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  // Greedy match with one backtrack point: the last "*" seen.
  size_t p = 0, n = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && Fold(pattern[p]) == Fold(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // The star takes one more character and matching resumes after it: for "*ab" and "aab", "b"
      // fails at the second "a", so the star takes the first.
      p = starP + 1;
      starN += CharLength(name, starN);
      n = starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern left over means the name ran out first: "a?" fails on "a".
  return p == pattern.size();
}

}  // namespace qdx
