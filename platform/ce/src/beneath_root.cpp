/*
 * Opens, inspects, creates, removes and renames entries named by paths relative to a root folder
 * descriptor, keeping resolution beneath that folder. OpenBeneath does the resolving, by openat2
 * where the kernel has it and otherwise by OpenByWalk. The operations that change a directory
 * entry first open its parent through OpenParentBeneath, then act on the bare last name. Failures
 * come back as -1 or false with errno set, which is why clean-up closes go through
 * CloseKeepingErrno.
 */
#include "ce/beneath_root.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ce/terminal_path_into.h"

namespace ce {
namespace {

// Relaxed ordering is enough for both flags, since no other data is published through them.
// noOpenat2 is set once and never cleared, so turning forceWalk off does not bring openat2 back
// after an ENOSYS.
std::atomic<bool> forceWalk{false};
std::atomic<bool> noOpenat2{false};

// Null and empty both mean the root folder itself, spelled "." because openat rejects an empty
// path.
const char* OrRoot(const char* path) { return path == nullptr || *path == '\0' ? "." : path; }

void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// One component at a time, never following a link; ".." is refused outright (mapped paths
// hold none).
int OpenByWalk(int rootFd, const char* path, int flags, mode_t mode) {
  // A writable copy, because each "/" is overwritten with a zero to cut out one component.
  char copy[PATH_MAX];
  size_t length = std::strlen(path);
  if (length >= sizeof copy) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(copy, path, length + 1);
  int current = rootFd;
  char* part = copy;
  for (;;) {
    char* slash = std::strchr(part, '/');
    if (slash == nullptr) break;
    *slash = '\0';
    if (std::strcmp(part, "..") == 0) {
      if (current != rootFd) CloseKeepingErrno(current);
      errno = EXDEV;
      return -1;
    }
    // Empty parts, from doubled or leading slashes, and "." parts stay in the same folder. For
    // "a//b", the walk opens "a", skips the empty part and leaves "b" as the last name.
    if (*part != '\0' && std::strcmp(part, ".") != 0) {
      int next = openat(current, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The previous folder is no longer needed once the next is open, or has failed to open.
      // rootFd belongs to the caller and must not be closed here.
      if (current != rootFd) CloseKeepingErrno(current);
      if (next < 0) return -1;
      current = next;
    }
    part = slash + 1;
  }
  if (std::strcmp(part, "..") == 0) {
    if (current != rootFd) CloseKeepingErrno(current);
    errno = EXDEV;
    return -1;
  }
  // A path ending in "/" leaves an empty last part, so "a/" opens the folder "a" itself.
  const char* last = *part == '\0' ? "." : part;
  int fd = openat(current, last, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_PATH) != 0 && (flags & O_NOFOLLOW) == 0) {
    // O_PATH | O_NOFOLLOW opens a link itself; the caller asked to follow it.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
      close(fd);
      fd = -1;
      errno = ELOOP;
    }
  }
  if (current != rootFd) CloseKeepingErrno(current);
  return fd;
}

}  // namespace

int OpenRootFolder(const char* hostPath) {
  return open(hostPath, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Rewrites the mapped absolute path as one relative to the root folder. For "/a/b" the length is
// 4: four bytes move down, "a/b" and its zero, and the length becomes 3. The buffer needs at least
// two bytes, to hold "." and its zero.
bool MapTerminalPathBeneath(std::string_view terminalPath, std::span<char> out, size_t* length) {
  if (out.size() < 2) return false;
  if (!MapTerminalPathInto(terminalPath, "/", out, length)) return false;
  if (*length <= 1) {  // the root
    out[0] = '.';
    out[1] = '\0';
    *length = 1;
    return true;
  }
  std::memmove(out.data(), out.data() + 1, *length);  // drops the "/", keeps the zero
  --*length;
  return true;
}

int OpenBeneath(int rootFd, const char* path, int flags, mode_t mode) {
  path = OrRoot(path);
  if (!forceWalk.load(std::memory_order_relaxed) && !noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<__u64>(static_cast<unsigned>(flags | O_CLOEXEC));  // a bit mask
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    // With a beneath restriction, openat2 may report EAGAIN when a rename or mount change races
    // with the lookup, so the call is repeated.
    do {
      fd = syscall(SYS_openat2, rootFd, path, &how, sizeof how);
    } while (fd < 0 && (errno == EAGAIN || errno == EINTR));
    // Only ENOSYS leads to the walk. Other errors, such as EXDEV for a path leaving the root, are
    // the answer and must not be retried another way.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    noOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenByWalk(rootFd, path, flags, mode);
}

// O_PATH needs no read permission on the file itself. When the walk is in use, followLast on a
// final link fails with ELOOP instead of describing the target.
bool StatBeneath(int rootFd, const char* path, struct stat* st, bool followLast) {
  int fd = OpenBeneath(rootFd, path, O_PATH | (followLast ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  bool ok = fstat(fd, st) == 0;
  CloseKeepingErrno(fd);
  return ok;
}

// For "a/b/c" this opens "a/b" and points *name at "c"; for plain "c" the parent is empty and
// becomes the root. *name points into the caller's path, so that string must outlive its use. A
// path naming the root or ending in "/" or "." has no last name to act on and gives EBUSY.
int OpenParentBeneath(int rootFd, const char* path, const char** name) {
  path = OrRoot(path);
  const char* slash = std::strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  if (*last == '\0' || std::strcmp(last, ".") == 0) {
    errno = EBUSY;
    return -1;
  }
  if (std::strcmp(last, "..") == 0) {
    errno = EXDEV;
    return -1;
  }
  char parent[PATH_MAX];
  size_t parentLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
  if (parentLength >= sizeof parent) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(parent, path, parentLength);
  parent[parentLength] = '\0';
  *name = last;
  return OpenBeneath(rootFd, parent, O_PATH | O_DIRECTORY);
}

bool MakeFolderBeneath(int rootFd, const char* path, mode_t mode) {
  const char* name = nullptr;
  int parent = OpenParentBeneath(rootFd, path, &name);
  if (parent < 0) return false;
  bool ok = mkdirat(parent, name, mode) == 0;
  CloseKeepingErrno(parent);
  return ok;
}

bool RemoveBeneath(int rootFd, const char* path, bool directory) {
  const char* name = nullptr;
  int parent = OpenParentBeneath(rootFd, path, &name);
  if (parent < 0) return false;
  bool ok = unlinkat(parent, name, directory ? AT_REMOVEDIR : 0) == 0;
  CloseKeepingErrno(parent);
  return ok;
}

bool RenameBeneath(int rootFd, const char* from, const char* to, bool noReplace) {
  const char* fromName = nullptr;
  const char* toName = nullptr;
  int fromParent = OpenParentBeneath(rootFd, from, &fromName);
  if (fromParent < 0) return false;
  int toParent = OpenParentBeneath(rootFd, to, &toName);
  if (toParent < 0) {
    CloseKeepingErrno(fromParent);
    return false;
  }
  bool ok =
      renameat2(fromParent, fromName, toParent, toName, noReplace ? RENAME_NOREPLACE : 0) == 0;
  // These two errors mean the flag or the call is unsupported; others, EEXIST included, are final.
  if (!ok && noReplace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace flag: check, then move.
    struct stat st;
    if (fstatat(toParent, toName, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // The same error renameat2 gives for an existing target, so callers need not know which
      // route ran.
      errno = EEXIST;
    } else {
      ok = renameat(fromParent, fromName, toParent, toName) == 0;
    }
  }
  CloseKeepingErrno(fromParent);
  CloseKeepingErrno(toParent);
  return ok;
}

void ForceComponentWalkForTesting(bool force) { forceWalk.store(force, std::memory_order_relaxed); }

}  // namespace ce
