#pragma once
// The names the suite's copies write under before a file is whole: "TARGET.qdx-part" (the PC
// tools) and "TARGET.qdx-PID-N" (the exchange library's local files). A listing shown to the
// user passes over them: they are no file of the user's.

#include <string_view>

namespace ce {

inline constexpr std::string_view kPartialCopySuffix = ".qdx-part";

inline bool IsPartialCopyName(std::string_view name) {
  if (name.ends_with(kPartialCopySuffix) && name.size() > kPartialCopySuffix.size()) return true;
  // ".qdx-" digits "-" digits at the end.
  size_t at = name.rfind(".qdx-");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = name.substr(at + 5);
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

}  // namespace ce
