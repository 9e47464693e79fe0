#include "ce/unique_fd.h"

#include <unistd.h>

namespace ce {

void UniqueFd::reset(int fd) {
  // Linux frees the number even when close fails (EINTR included): never close it again.
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

}  // namespace ce
