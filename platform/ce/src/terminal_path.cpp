#include "ce/terminal_path.h"

#include <cstdlib>

#include "ce/terminal_path_into.h"

namespace ce {

std::string TerminalRoot() {
  const char* root = std::getenv("CE_ROOT");
  if (root == nullptr || *root == '\0') return "/";
  return root;
}

std::string MapTerminalPath(std::string_view terminalPath, std::string_view root) {
  // One mapping for both forms. The host path has at most one separator a part and the root
  // once, so this always has room: every separator of the terminal path, and one more.
  std::string host(root.size() + terminalPath.size() + 2, '\0');
  size_t length = 0;
  MapTerminalPathInto(terminalPath, root, host, &length);
  host.resize(length);
  return host;
}

std::string MapTerminalPath(std::string_view terminalPath) {
  return MapTerminalPath(terminalPath, TerminalRoot());
}

// Trailing separators are skipped first, so "a\b\" gives "b"; a path of separators alone gives an
// empty name.
std::string TerminalBaseName(std::string_view path) {
  size_t end = path.size();
  while (end > 0 && IsTerminalSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsTerminalSeparator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

std::string InTerminalFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder also gets a separator, so the name "x" becomes "\x".
  if (path.empty() || !IsTerminalSeparator(path.back())) path += '\\';
  return path += name;
}

}  // namespace ce
