#pragma once
// `qdx-peer drive` copies of several files: put FILE... FOLDER (with -r, folders and all they
// hold), get REMOTE... FOLDER where a remote name may be a pattern of the terminal's own rules
// ("\FlashDisk\*.txt"). Each file is copied on its own, with its own progress line; a file
// that fails is named on standard error and the others go on. Only a broken link ends it early.
//
// A terminal that answers can neither make folders nor list them: put -r needs each folder
// of the tree on the terminal already, and names the ones it lacks.

#include <cstdint>
#include <string>
#include <vector>

#include "peer_link.h"

namespace qdx::peer {

class ManyFiles {
 public:
  // `maxEntries`: a pattern's listing is given up after that many entries.
  ManyFiles(PeerLink& link, uint32_t windowBytes, long long maxEntries, bool forceLongNames = false)
      : link_(link), windowBytes_(windowBytes), maxEntries_(maxEntries), forceLongNames_(forceLongNames) {}

  // False when any file was not copied; *error then counts them.
  bool Put(const std::vector<std::string>& sources, const std::string& remoteFolder,
           bool recursive, std::string* error);
  bool Get(const std::vector<std::string>& remotes, const std::string& localFolder,
           std::string* error);

 private:
  // The link broke, or the user interrupted: no further file is begun.
  bool Stopped() const;
  bool RemoteFolder(const std::string& path);
  bool Matches(const std::string& pattern, std::vector<std::string>* names, std::string* error);
  void PutTree(const std::string& local, const std::string& remote);
  void PutFile(const std::string& local, const std::string& remoteFolder);
  void GetFile(const std::string& remote, const std::string& localFolder);
  // Names what failed on standard error and counts it.
  void Failed(const char* command, const std::string& what, const std::string& why, int files = 1);
  bool Summary(std::string* error) const;

  PeerLink& link_;
  uint32_t windowBytes_;
  long long maxEntries_;
  bool forceLongNames_;
  int files_ = 0;
  int failed_ = 0;
};

// Whether the last part of a terminal path holds "*" or "?".
bool IsPattern(const std::string& remote);

}  // namespace qdx::peer
