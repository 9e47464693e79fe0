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

  // The path beneath the folder for a terminal path ("." for the folder itself), or nullopt if
  // it does not convert.
  std::optional<std::string> Resolve(const char* terminalPath) const;
  std::optional<Search> StartSearch(const char* pattern, SearchKind kind) const;
  int32_t AddHandle(int fd);

  int rootFd_;
  char delimiter_;
  std::FILE* out_;
  std::map<int32_t, int> files_;       // handle -> descriptor
  std::map<int32_t, Search> searches_;
  std::map<std::string, std::string> values_;
  int32_t nextHandle_ = 1;
};

}  // namespace qdx::peer
