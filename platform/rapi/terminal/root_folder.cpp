/*
 * Resolves paths beneath one root folder, held as a descriptor that Open must set before the other
 * calls. Opening goes through ce's beneath-root functions; MatchCase walks a path part by part and
 * corrects its spelling to what the disk holds.
 */
#include "root_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

#include "ce/beneath_root.h"
#include "ce/unique_fd.h"
#include "folder_stream.h"
#include "name_case.h"

namespace rapi::terminal {

bool RootFolder::Open(const std::string& root) {
  int fd = ce::OpenRootFolder(root.c_str());
  if (fd < 0) return false;
  rootFd_.reset(fd);
  canonical_ = PathOf(fd);
  return true;
}

int RootFolder::OpenBeneath(const std::string& relative, int flags, mode_t mode) const {
  return ce::OpenBeneath(rootFd_.get(), relative.c_str(), flags, mode);
}

int RootFolder::OpenParent(const std::string& relative, std::string* name) const {
  if (relative.empty()) {
    errno = EINVAL;
    return -1;
  }
  const char* last = nullptr;
  int fd = ce::OpenParentBeneath(rootFd_.get(), relative.c_str(), &last);
  if (fd >= 0) *name = last;
  return fd;
}

namespace {

// The name in folder `dirFd` that is `part` without regard to case; empty when none is.
std::string FindName(int dirFd, const std::string& part) {
  // Opens the folder anew because MatchCase passes an O_PATH descriptor, which cannot be listed.
  FolderStream dir{ce::UniqueFd{openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)}};
  if (!dir.valid()) return {};
  while (dirent* entry = dir.Next()) {
    if (SameName(entry->d_name, part)) return entry->d_name;
  }
  return {};
}

}  // namespace

std::string RootFolder::MatchCase(const std::string& relative) const {
  std::string matched;
  std::stringstream parts(relative);
  ce::UniqueFd folder(fcntl(rootFd_.get(), F_DUPFD_CLOEXEC, 0));
  bool matching = static_cast<bool>(folder);
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty()) continue;
    struct stat st{};
    // The exact spelling wins; the folder is searched only when it is absent. With only "Docs" on
    // disk, "docs/new/x" becomes "Docs/new/x": "new" is not found, which ends the matching.
    if (matching && fstatat(folder.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      std::string onDisk = FindName(folder.get(), part);
      if (onDisk.empty()) matching = false;
      else part = onDisk;
    }
    if (!matched.empty()) matched += '/';
    matched += part;
    if (matching) {
      // Fails when the part is a file or leads outside the root; the parts after it are then kept
      // as given.
      folder.reset(OpenBeneath(matched, O_PATH | O_DIRECTORY | O_CLOEXEC));
      matching = static_cast<bool>(folder);
    }
  }
  return matched;
}

std::string RootFolder::PathOf(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  // A full buffer may hold a path cut short, so it counts as unknown.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace rapi::terminal
