#pragma once
// The PC folder that `qdx-peer serve` offers to a terminal's client functions. Every command
// of the asking side is answered here, in the layouts that side reads. Terminal paths (ANSI
// code page, "\" or "/") are resolved beneath the folder, held open from the start, and can
// never leave it: not by "..", nor by a symbolic link; the folder itself is never removed.
//
// One connection, one thread. Open files and searches end with the object.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qdx::peer {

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

 private:
  struct Search {
    std::vector<std::string> lines;  // each entry as sent, in order
    size_t next = 0;
  };
  enum class SearchKind { Files, Full, Dirs };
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
  int32_t AddHandle(int fd);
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

  int rootFd_;
  char delimiter_;
  std::FILE* out_;
  std::map<int32_t, int> files_;       // handle -> descriptor
  std::map<int32_t, Search> searches_;
  std::map<std::string, std::string> values_;
  int32_t nextHandle_ = 1;
};

}  // namespace qdx::peer
