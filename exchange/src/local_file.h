#pragma once
// The terminal's own files for the whole-file transfers: terminal paths in the ANSI code page,
// mapped under the terminal root. As on the terminal, only regular files open, and a file
// without its owner's write bit is read-only (so it cannot be opened for reading and writing).

#include <cstddef>
#include <cstdint>
#include <string>

#include "ce/unique_fd.h"

namespace qdx {

class LocalFile {
 public:
  LocalFile() = default;
  ~LocalFile();
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  // An existing, writable regular file, for reading and writing.
  bool OpenExisting(const char* path);
  // Creates the file or empties an existing one, for reading and writing.
  bool CreateAlways(const char* path);
  // A new, empty file beside `path` that takes its place at CommitReplacement; until then the
  // file at `path` stays as it was, and the new one is removed if never committed. Refused
  // where the terminal would not replace the target: a folder, or a read-only file.
  bool CreateReplacement(const char* path);
  // Closes the new file and renames it over the target. False, the target as it was, when the
  // data could not be made safe or the rename failed.
  bool CommitReplacement();
  // The whole size.
  bool Size(uint64_t* size);
  // Exactly count bytes, or false (a failure or the end of the file came first).
  bool ReadExact(uint8_t* buffer, size_t count);
  bool WriteAll(const uint8_t* data, size_t count);
  // False if the data could not be made safe (a deferred write error).
  bool Close();

 private:
  void DropReplacement();

  ce::UniqueFd fd_;
  std::string replacement_;  // host paths, while a replacement is under way
  std::string target_;
};

// Characters of an ANSI path; SIZE_MAX when it does not convert.
size_t LocalPathLength(const char* path);

}  // namespace qdx
