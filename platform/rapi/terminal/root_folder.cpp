/*
 * Holds the root folder open and passes relative paths to the shared lookup that keeps them
 * beneath it. Open must succeed before the other lookups; PathOf needs only a descriptor.
 */
#include "root_folder.h"

#include <unistd.h>

#include <cerrno>

#include "ce/beneath_root.h"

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

std::string RootFolder::PathOf(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  // readlink neither ends the text with a zero nor reports truncation, so a result that fills the
  // buffer may be cut and is treated as unknown.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace rapi::terminal
