#include "root_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace rapi::terminal {

RootFolder::~RootFolder() {
  if (rootFd_ >= 0) close(rootFd_);
}

bool RootFolder::Open(const std::string& root) {
  int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (rootFd_ >= 0) close(rootFd_);
  rootFd_ = fd;
  canonical_ = PathOf(fd);
  return true;
}

int RootFolder::OpenBeneath(const std::string& relative, int flags, mode_t mode) const {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* path = relative.empty() ? "." : relative.c_str();
  for (;;) {
    long fd = syscall(SYS_openat2, rootFd_, path, &how, sizeof how);
    if (fd >= 0 || errno != EINTR) return static_cast<int>(fd);
  }
}

int RootFolder::OpenParent(const std::string& relative, std::string* name) const {
  if (relative.empty()) {
    errno = EINVAL;
    return -1;
  }
  size_t cut = relative.rfind('/');
  *name = cut == std::string::npos ? relative : relative.substr(cut + 1);
  std::string parent = cut == std::string::npos ? std::string() : relative.substr(0, cut);
  return OpenBeneath(parent, O_PATH | O_DIRECTORY);
}

std::string RootFolder::PathOf(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buffer[4096];
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace rapi::terminal
