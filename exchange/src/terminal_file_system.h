#pragma once
// The terminal's file system as the answering side sees it: terminal paths in the ANSI code
// page, resolved beneath the terminal root (no "..", absolute path or symbolic link leads out
// of it), with the terminal's rules on top of POSIX files (only regular files open; a file
// without the owner's write bit is read-only; a name starting with a dot is hidden). Every
// buffer, the search slots included, is made once in the constructor, so no operation allocates.
//
// One thread at a time. Handles are opaque 32-bit values; kNoHandle means none.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ce/code_page.h"
#include "ce/unique_fd.h"
#include "exchange/confined_files.h"

namespace qdx {

constexpr size_t kMaxSearches = 100;  // no more than the object table can hold
// Open files: the object table's 100, one more being tried, and room to spare.
constexpr size_t kMaxOpenFiles = 128;

struct FindEntry {
  char name[256];        // UTF-8, as the host names it
  uint32_t attributes;   // FindAttributes bits
  uint64_t size;
  bool directory;
};

class TerminalFileSystem {
 public:
  TerminalFileSystem();
  ~TerminalFileSystem();
  TerminalFileSystem(const TerminalFileSystem&) = delete;
  TerminalFileSystem& operator=(const TerminalFileSystem&) = delete;

  // Paths: zero-terminated ANSI terminal paths.
  // An existing regular, writable file, opened for reading and writing; kNoHandle on failure.
  uint32_t OpenExisting(const char* path);
  // Creates the file or empties an existing one; the open handle, or kNoHandle.
  uint32_t CreateAlways(const char* path);
  bool CloseFile(uint32_t handle);
  // Reads up to count bytes (fewer only at the end of the file).
  bool Read(uint32_t handle, uint8_t* buffer, size_t count, size_t* done);
  bool Write(uint32_t handle, const uint8_t* data, size_t count, size_t* done);
  // New position, or -1.
  int64_t Seek(uint32_t handle, int64_t position);
  // The whole size; whether the wire can carry it is the caller's to judge.
  bool Size(uint32_t handle, uint64_t* size);
  // Ends the file at its current position.
  bool EndFileHere(uint32_t handle);
  bool Delete(const char* path);
  // Fails if the new name exists.
  bool Move(const char* oldPath, const char* newPath);

  // Starts a search by pattern (a folder and a name pattern); kNoHandle if nothing matches or
  // no slot is free. On success *entry is the first matching entry.
  uint32_t FindFirst(const char* pattern, FindEntry* entry);
  // Next matching entry; false at the end.
  bool FindNext(uint32_t handle, FindEntry* entry);
  bool FindClose(uint32_t handle);

  // UTF-8 name to ANSI, zero-terminated in out[0..capacity). False (out empty) if the name has
  // no form in the code page or does not fit whole.
  bool NameToAnsi(const char* name, char* out, size_t capacity);

 private:
  struct Search;
  // ANSI terminal path to its path beneath the root in `out` (kHostPathSize bytes).
  bool ToHostPath(const char* path, char* out);
  bool NextMatch(Search& search, FindEntry* entry);
  // The handle of a file just opened (its descriptor's number), kept in a free slot;
  // kNoHandle, the file closed, when none is free.
  uint32_t Keep(ce::UniqueFd fd);
  // The open file a handle names, or -1.
  int FileOf(uint32_t handle) const;

  const ConfinedFiles core_;
  ce::TextConverter toUtf8_;
  ce::TextConverter toAnsi_;
  std::unique_ptr<char[]> utf8Path_;
  std::unique_ptr<char[]> hostPath_;
  std::unique_ptr<char[]> secondHostPath_;
  std::unique_ptr<Search> searches_[kMaxSearches];
  ce::UniqueFd open_[kMaxOpenFiles];
};

}  // namespace qdx
