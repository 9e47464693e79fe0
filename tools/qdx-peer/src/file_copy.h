#pragma once
// Whole-file copies of `qdx-peer drive` (get and put) in 50,000-byte blocks. On a TCP link a
// window of "ReadFile" / "WriteFile" requests is kept in flight, sized from the round trip of
// the opening requests and the rate of the answers (transfer_window.h); the terminal reads one
// request at a time and the rest wait in the link. Serial and infrared links move one block at a time.
//
// Nothing is lost while success is reported: a fetched file is written beside its target and
// renamed into place when whole; a sent file is checked (a regular, readable file) before the
// terminal creates anything, and every block must be taken whole.

#include <cstdint>
#include <string>

#include "peer_link.h"
#include "exchange/transfer_window.h"

namespace qdx::peer {

// Opens LOCAL for put: a readable regular file a terminal file can hold (under 4 GiB). The
// descriptor, or -1 with *error; *size is the file's length.
int OpenPutSource(const std::string& local, uint64_t* size, std::string* error);

class FileCopy {
 public:
  // `windowBytes`: the memory setting, the most bytes in flight.
  // `forceLongNames`: put sends a name the terminal's listing cannot carry, with a warning.
  FileCopy(PeerLink& link, uint32_t windowBytes, bool forceLongNames = false)
      : link_(link), windowBytes_(windowBytes), forceLongNames_(forceLongNames) {}

  // A LOCAL that is a folder gets REMOTE's name.
  bool Get(const std::string& remote, const std::string& local, std::string* error);
  // A REMOTE that is a folder on the terminal (or ends with a separator) gets LOCAL's name.
  bool Put(const std::string& local, const std::string& remote, std::string* error);
  // Whether the terminal holds a folder at `path` (a search that matches only folders).
  bool RemoteFolder(const std::string& path);

 private:
  class Window;

  // One request, built by `build` after the command name, and its answer.
  template <typename Build>
  bool Call(const char* command, Build build, std::string* error);
  bool OpenRemote(const std::string& path, const std::string& shown, uint32_t* handle,
                  std::string* error);
  void CloseRemote(uint32_t handle);
  std::string RemoveRemotePartial(const std::string& path, const std::string& shown, bool linkBroken);
  TransferWindow WindowFor() const;

  PeerLink& link_;
  uint32_t windowBytes_;
  bool forceLongNames_;
  int64_t shortestRoundTripNs_ = -1;
};

}  // namespace qdx::peer
