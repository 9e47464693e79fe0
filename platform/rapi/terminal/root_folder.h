#pragma once
// The terminal's file system seen from inside: every path is resolved beneath one host folder,
// held open as a descriptor and resolved by ce/beneath_root.h, as the exchange library's and
// qdx-peer's servers do. Symbolic links are followed only while they stay inside it: a link to
// "/etc" or to "../.." fails with EXDEV, so no request reads, makes, empties or removes anything
// outside the root.
//
// Paths given here are relative to the root, '/' separated, already free of "." and ".."
// (ce::MapTerminalPath gives that form); "" is the root itself. Failures return -1 with errno
// set. Thread-safe: the object holds only the root's descriptor.

#include <sys/types.h>

#include <string>

#include "ce/unique_fd.h"

namespace rapi::terminal {

class RootFolder {
 public:
  RootFolder() = default;
  RootFolder(const RootFolder&) = delete;
  RootFolder& operator=(const RootFolder&) = delete;

  // Opens `root`; false with errno set when it is no folder.
  bool Open(const std::string& root);

  // The root's canonical host path, as the kernel names it.
  const std::string& canonical() const { return canonical_; }

  // open(2) of `relative` beneath the root.
  int OpenBeneath(const std::string& relative, int flags, mode_t mode = 0) const;

  // Opens the folder that holds the last part of `relative` (beneath the root) and puts that
  // part into `*name`. The root itself has no parent: EINVAL.
  int OpenParent(const std::string& relative, std::string* name) const;

  // `relative` with every part that exists spelled as on the disk, found without regard to
  // case where the spelling given is not there; parts past the first missing one as given.
  std::string MatchCase(const std::string& relative) const;

  // The canonical host path of an open descriptor; empty when the kernel cannot say.
  static std::string PathOf(int fd);

 private:
  ce::UniqueFd rootFd_;
  std::string canonical_;
};

}  // namespace rapi::terminal
