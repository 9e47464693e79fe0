/*
 * Resolves a terminal path, with either slash as separator, to a path under a root, in the
 * caller's buffer. The root is copied first and parts are then joined as plain text, so symbolic
 * links are not looked at. Failure leaves the length at zero.
 */
#include "ce/terminal_path_into.h"

#include <cstdlib>
#include <cstring>

namespace ce {

// The view may point into the environment's own storage, so it must not be kept across a change of
// CE_ROOT.
std::string_view TerminalRootView() {
  const char* root = std::getenv("CE_ROOT");
  if (root == nullptr || *root == '\0') return "/";
  return root;
}

bool MapTerminalPathInto(std::string_view terminalPath, std::string_view root,
                         std::span<char> out, size_t* length) {
  *length = 0;
  if (out.empty()) return false;
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) root = "/";
  if (root.size() + 1 > out.size()) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out.data(), root.data(), root.size());
  const size_t base = root.size();
  size_t used = base;

  // Parts are appended as found; ".." cuts the output back to the previous separator, but
  // never into the root.
  size_t pos = 0;
  while (pos <= terminalPath.size()) {
    size_t end = terminalPath.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = terminalPath.size();
    std::string_view part = terminalPath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    // With root "/srv", "a\..\b" grows to "/srv/a", is cut to "/srv" and ends as "/srv/b".
    if (part == "..") {
      while (used > base && out[used - 1] != '/') --used;
      if (used > base) --used;                        // the separator before the part
      continue;
    }
    const bool needSeparator = out[used - 1] != '/';
    const size_t need = (needSeparator ? 1 : 0) + part.size();
    // The extra 1 keeps room for the final NUL.
    if (used + need + 1 > out.size()) {
      out[0] = '\0';
      return false;
    }
    if (needSeparator) out[used++] = '/';
    std::memcpy(out.data() + used, part.data(), part.size());
    used += part.size();
  }
  out[used] = '\0';
  *length = used;
  return true;
}

}  // namespace ce
