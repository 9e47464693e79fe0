#include "ce/unique_fd.h"

#include <unistd.h>

namespace ce {

void UniqueFd::reset(int fd) {
  // Linux frees the number even when close fails (EINTR included): never close it again.
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  // As in reset: the number is gone whatever close says.
  return close(std::exchange(fd_, -1)) == 0;
}

}  // namespace ce
