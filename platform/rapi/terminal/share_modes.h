#pragma once
// Who may open a file that is open already, as on the terminal: every open states what it does
// (read, write) and what it lets others do at the same time (share read, share write); a new
// open is refused with a sharing violation unless each side allows what the other does.
// An open that empties the file counts as writing.

#include <sys/types.h>

#include <cstdint>

namespace rapi::terminal {

inline constexpr uint32_t kFileShareRead = 1;
inline constexpr uint32_t kFileShareWrite = 2;
inline constexpr uint32_t kErrorSharingViolation = 32;

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct OpenMode {
  bool reads = false;
  bool writes = false;
  uint32_t share = 0;  // kFileShareRead | kFileShareWrite
};

// Whether `wanted` may be opened while `held` is open on the same file.
bool SharingAllows(const OpenMode& held, const OpenMode& wanted);

}  // namespace rapi::terminal
