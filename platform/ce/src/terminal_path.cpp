/*
 * Turns terminal paths, which may use either slash, into host paths below a root folder, and
 * splits and joins terminal paths as text. No function here touches the file system.
 */
#include "ce/terminal_path.h"

#include <cstdlib>
#include <vector>

namespace ce {

std::string TerminalRoot() {
  const char* root = std::getenv("CE_ROOT");
  if (root == nullptr || *root == '\0') return "/";
  return root;
}

std::string MapTerminalPath(std::string_view terminalPath, std::string_view root) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= terminalPath.size()) {
    size_t end = terminalPath.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = terminalPath.size();
    std::string_view part = terminalPath.substr(pos, end - pos);
    // A ".." with nothing left to remove is dropped, so the result can't climb above root:
    // "a\..\..\b" under "/srv/" gives "/srv/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }

  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  if (root.empty()) root = "/";
  std::string host(root);
  for (std::string_view part : parts) {
    if (host.back() != '/') host.push_back('/');
    host.append(part);
  }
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
