#pragma once
// A folder's entries, read from a descriptor of it; the stream and its descriptor end with
// the owner.

#include <dirent.h>

#include <utility>

#include "ce/unique_fd.h"

namespace rapi::terminal {

class FolderStream {
 public:
  // Takes `folder` over; valid() is false (the descriptor closed) when no stream could be made.
  explicit FolderStream(ce::UniqueFd folder) : dir_(fdopendir(folder.get())) {
    if (dir_ != nullptr) static_cast<void>(folder.release());  // the stream holds it now
  }
  ~FolderStream() {
    if (dir_ != nullptr) closedir(dir_);
  }
  FolderStream(const FolderStream&) = delete;
  FolderStream& operator=(const FolderStream&) = delete;

  bool valid() const { return dir_ != nullptr; }
  // The folder's descriptor, for calls relative to it; the stream keeps it.
  int fd() const { return dirfd(dir_); }
  // The next entry, null at the end; valid until the next call.
  dirent* Next() { return readdir(dir_); }

 private:
  DIR* dir_;
};

}  // namespace rapi::terminal
