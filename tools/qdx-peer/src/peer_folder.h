#pragma once
// The PC folder that `qdx-peer serve` offers to a terminal's client functions. Every command
// of the asking side is answered here, in the layouts that side reads. Terminal paths (ANSI
// code page, "\" or "/") are resolved beneath the folder, held open from the start, and can
// never leave it: not by "..", nor by a symbolic link; the folder itself is never removed.
//
// One connection, one thread. Open files and searches end with the object. What one terminal
// may hold is capped (kMostObjects files and searches, kMostValues named values of bounded
// size), so one connection cannot exhaust the peer's descriptors or memory; a request over a
// cap is answered as failed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>

#include "ce/unique_fd.h"
#include "exchange/confined_files.h"

namespace qdx::peer {

// Open files and searches of one connection, as the terminal's own table holds.
constexpr size_t kMostObjects = 100;
// Named values of one connection, and the longest key and value kept.
constexpr size_t kMostValues = 1000;
constexpr size_t kLongestKey = 100;
constexpr size_t kLongestValue = 1000;

class PeerFolder {
 public:
  // `out` receives the lines the peer prints (messages, indicator values, refusals).
  PeerFolder(std::string root, char delimiter, std::FILE* out);
  ~PeerFolder();
  PeerFolder(const PeerFolder&) = delete;
  PeerFolder& operator=(const PeerFolder&) = delete;

  // Answers one request payload into `answer` (room for `capacity` bytes). False when the
  // command is unknown or the request is malformed: nothing is to be sent.
  bool Answer(const uint8_t* request, size_t length, uint8_t* answer, size_t capacity,
              size_t* answerLength);

  // At the end of the connection: files it created that are still open (a copy the link left
  // in the middle, or one whose sender gave up) are removed, each said on standard error.
  // The count of such files.
  int RemoveUnfinishedFiles();

 private:
  enum class SearchKind { Files, Full, Dirs };
  // Read entry by entry as the terminal asks, so a search holds one descriptor, not a listing.
  struct Search {
    std::unique_ptr<FolderListing> listing;
    std::string namePattern;  // UTF-8
    SearchKind kind;
  };
  // One request and its answer (peer_folder_request.h).
  struct Request;
  // Each command's handler reads its arguments (false when they are malformed: nothing is
  // sent) and writes its answer.
  using Handler = bool (PeerFolder::*)(Request&);
  struct Command {
    const char* name;
    Handler handler;
  };
  static const Command kCommands[];

  // The path beneath the folder for a terminal path ("." for the folder itself), or nullopt if
  // it does not convert.
  std::optional<std::string> Resolve(const char* terminalPath) const;
  std::optional<Search> StartSearch(const char* pattern, SearchKind kind) const;
  // The search's next entry as sent; false at its end.
  bool NextEntry(Search& search, std::string* line) const;
  // Whether one more file or search may be opened; a refusal is said on `out` once.
  bool RoomForObject(Request& r);
  // Whether `key` may be set to `value`; a refusal is said on `out` once.
  bool RoomForValue(Request& r, const std::string& key, const std::string& value);
  // Says a refusal of `what` on `out`, once per connection and kind.
  void SayRefusedOnce(bool* said, const std::string& what);
  int32_t AddHandle(ce::UniqueFd fd);
  // The descriptor of an open file's handle, or -1.
  int FileOf(uint32_t handle) const;

  // peer_folder_files.cpp
  bool OpenFile(Request& r);
  bool CloseFile(Request& r);
  bool ReadFile(Request& r);
  bool WriteFile(Request& r);
  bool SeekFile(Request& r);
  bool TrimFile(Request& r);
  bool LengthFile(Request& r);
  bool ExistFile(Request& r);
  bool ExistDir(Request& r);
  bool DeleteFile(Request& r);
  bool CreateFile(Request& r);
  bool CreateDir(Request& r);
  bool DeleteDir(Request& r);
  bool RenameFile(Request& r);
  bool GetFileDate(Request& r);
  bool GetFreeSpace(Request& r);

  // peer_folder.cpp
  bool FindFirstFile(Request& r);
  bool FindFirstFileFull(Request& r);
  bool FindFirstDir(Request& r);
  bool FindNext(Request& r);
  bool FindClose(Request& r);
  bool PrintMessage(Request& r);
  bool SetMessage(Request& r);
  bool SetIndicator(Request& r);
  bool GetServerVersion(Request& r);
  bool GetQdxMaxBuffer(Request& r);
  bool GetTerminalVersion(Request& r);
  bool GetDelimeter(Request& r);
  bool GetFuture(Request& r);
  bool SetFuture(Request& r);
  bool OpenSqlBase(Request& r);
  bool NotAvailable(Request& r);
  bool ExecuteCommand(Request& r);

  bool FindFirst(Request& r, SearchKind kind);
  // The search's next entry, after the result and (for a first) the search's handle.
  bool AnswerEntry(Request& r, int32_t handle, bool withHandle);
  // A command this peer has no part for: said on `out`, answered as failed.
  bool Unavailable(Request& r, bool withHandle, bool withValue);

  // The PC folder's rules: no read-only rule of its own, every link listed as itself.
  const ConfinedFiles core_{ServingRules{}};
  ce::UniqueFd rootFd_;
  char delimiter_;
  std::FILE* out_;
  std::map<int32_t, ce::UniqueFd> files_;  // handle -> descriptor
  std::set<std::string> created_;      // paths beneath the root made by CreateFile, not yet closed
  std::map<int32_t, std::string> createdOpen_;  // handle -> such a path
  std::map<int32_t, Search> searches_;
  std::map<std::string, std::string> values_;
  int32_t nextHandle_ = 1;
  bool saidObjectsFull_ = false;
  bool saidValuesRefused_ = false;
};

}  // namespace qdx::peer
