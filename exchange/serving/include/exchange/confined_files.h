#pragma once
// The file-serving core of both answering sides, the library's (TerminalFileSystem) and
// `qdx-peer serve` (PeerFolder): open, create, read, write, seek, trim, delete, rename and
// folder listing on paths beneath a root held as a descriptor (ce/beneath_root.h), so that
// neither "..", an absolute path nor a symbolic link leads out of it. Paths are UTF-8,
// already mapped beneath the root. Nothing here allocates.
//
// Only regular files open: a device or a pipe is never opened, so it cannot block or act on
// being opened. Every call sets errno on failure, as the system call under it does.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "ce/unique_fd.h"

namespace qdx {

// Where the two servers differ on purpose.
struct ServingRules {
  // The terminal's rule: a file without the owner's write bit is read-only, so it is neither
  // opened, emptied nor deleted. A PC folder (qdx-peer serve) leaves that to the system.
  bool honourReadOnly = false;
  // A listed link shows what it leads to where that stays beneath the root (the terminal: as
  // an open of it would find it); otherwise (the PC folder) every link shows as itself.
  bool listLinksThrough = false;
};

class ConfinedFiles {
 public:
  explicit ConfinedFiles(ServingRules rules) : rules_(rules) {}

  // An existing regular file (writable, under honourReadOnly), for reading and writing.
  ce::UniqueFd OpenExisting(int rootFd, const char* path) const;
  // Creates the file or empties an existing regular one; the open file.
  ce::UniqueFd CreateAlways(int rootFd, const char* path) const;
  // Removes a file or a link (never its target); never a folder.
  bool Delete(int rootFd, const char* path) const;
  // Fails if the new name exists.
  static bool Move(int rootFd, const char* from, const char* to);

  // Up to count bytes; fewer only at the end of the file. *done tells how many came.
  static bool Read(int fd, uint8_t* buffer, size_t count, size_t* done);
  // All count bytes; *done tells how many went before a failure.
  static bool Write(int fd, const uint8_t* data, size_t count, size_t* done);
  // The new position, or -1 (a negative position included).
  static int64_t Seek(int fd, int64_t position);
  // Ends the file at `length`, the position moved there first.
  static bool Trim(int fd, uint64_t length);
  static bool Size(int fd, uint64_t* size);

  const ServingRules& rules() const { return rules_; }

 private:
  bool ReadOnly(const struct stat& st) const;

  ServingRules rules_;
};

// One listing of a folder beneath the root, read entry by entry as the peer asks: one
// descriptor and one fixed batch of records ("." and ".." come as any entry).
class FolderListing {
 public:
  static constexpr size_t kFolderSize = 4000;  // the longest folder path kept

  FolderListing() = default;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // Opens `folder` beneath the root, which the listing holds open while it runs.
  bool Start(int rootFd, const char* folder, size_t folderLength);
  void End();
  bool active() const { return folderFd_.valid(); }

  // The next entry: its name (valid until the next call) and what it is, a link seen as the
  // rules say; a link leading out of the root, or an entry gone since it was listed, is passed
  // over. Nullptr at the end.
  const char* Next(const ServingRules& rules, struct stat* st);

 private:
  // The buffers are written before they are read and left as the system gives them, so that a
  // table of idle listings takes a page each, not 16 KB of zeros each.
  ce::UniqueFd rootFd_;
  ce::UniqueFd folderFd_;
  size_t folderLength_ = 0;
  size_t recordsLength_ = 0;
  size_t recordsPos_ = 0;
  char folder_[kFolderSize + 1];
  char entryPath_[kFolderSize + 258];
  alignas(8) uint8_t records_[8192];  // one batch of directory records
};

}  // namespace qdx
