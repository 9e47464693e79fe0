#pragma once
// The library's log, kept so that a failure can be told on standard error with the library's
// own line for it: $QDX_LOG when the user named a file, else a private file of this run.

#include <string>

namespace qdx::host {

class LibraryLog {
 public:
  // Before the library is loaded: it opens $QDX_LOG as it loads.
  LibraryLog();
  ~LibraryLog();
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;

  // Lines from here on are the ones LastMessage looks at.
  void Mark();
  // The last message logged since Mark, without its date and time; "" when there is none.
  // "Error: N" at its end is followed by what N means.
  std::string LastMessage() const;

 private:
  int fd_ = -1;
  std::string privatePath_;
  long long mark_ = 0;
};

}  // namespace qdx::host
