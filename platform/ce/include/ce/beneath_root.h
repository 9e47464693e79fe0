#pragma once
// Files beneath a root folder that is held as a descriptor: no path, "..", or symbolic link
// can lead out of it. A link whose target stays beneath the root is followed; one that leaves
// (absolute, or climbing above the root) fails with EXDEV, whether its target exists or not.
//
// Paths are relative to the root, "/" separated; "." (or an empty path) is the root itself.
// Every call is a thin wrapper of one *at() system call after a confined lookup, returns what
// that call returns (-1 or false with errno set) and allocates nothing, so any server may use
// it per request: the exchange library's answering side, `qdx-peer serve`, ce-terminal.
//
// The lookup is openat2() with RESOLVE_BENEATH; on a kernel without it, a walk of the path one
// component at a time with O_NOFOLLOW, which refuses every symbolic link (ELOOP).

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace ce {

// Opens a folder to serve as a root (O_PATH, close-on-exec). -1 with errno on failure.
int OpenRootFolder(const char* hostPath);

// Maps a terminal path (UTF-8, "\" or "/") to its path relative to the root: "FlashDisk/a.txt",
// or "." for the root itself; ".." never climbs above the root. Zero-terminated in `out`;
// false if it does not fit.
bool MapTerminalPathBeneath(std::string_view terminalPath, std::span<char> out, size_t* length);

// openat() beneath the root: a descriptor, or -1 with errno.
int OpenBeneath(int rootFd, const char* path, int flags, mode_t mode = 0);

// stat() (followLast) or lstat() beneath the root.
bool StatBeneath(int rootFd, const char* path, struct stat* st, bool followLast = true);

// The folder that holds the path's last component, opened beneath the root (O_PATH), and that
// component in *name (a pointer into `path`). The root itself has no parent here: EBUSY.
int OpenParentBeneath(int rootFd, const char* path, const char** name);

// mkdir(), unlink() (directory: rmdir()) and rename() beneath the root. The last component
// is never followed, as with the plain calls: a link is removed or renamed, not its target.
// The root itself is never removed or renamed (EBUSY).
bool MakeFolderBeneath(int rootFd, const char* path, mode_t mode);
bool RemoveBeneath(int rootFd, const char* path, bool directory);
// noReplace: fails with EEXIST where the new name is taken.
bool RenameBeneath(int rootFd, const char* from, const char* to, bool noReplace);

// Test seam: use the component walk even where openat2() exists.
void ForceComponentWalkForTesting(bool force);

}  // namespace ce
