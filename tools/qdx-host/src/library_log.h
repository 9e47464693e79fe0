#pragma once
// The library's log, kept so that a failure can be told on standard error with the library's
// own line for it: $QDX_LOG when the user named a file, else a private file of this run.
// With -v each line is shown on standard error as well, as it comes.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ce/unique_fd.h"

namespace qdx::host {

class LibraryLog {
 public:
  // Before the library is loaded: it opens $QDX_LOG as it loads. `echo`: lines logged from
  // here on are shown on standard error ("qdx_ce: <date> <time> <message>").
  explicit LibraryLog(bool echo = false);
  ~LibraryLog();
  LibraryLog(const LibraryLog&) = delete;
  LibraryLog& operator=(const LibraryLog&) = delete;

  // Lines from here on are the ones LastMessage looks at.
  void Mark();
  // `onMessage` gets each message logged from now on (without its date and time), on the log's
  // own thread a moment after the library wrote it; null stops it, once it has had what was
  // logged until then, and once that returns no call is under way.
  void Watch(std::function<void(const std::string& message)> onMessage);
  // The last message logged since Mark, without its date and time; "" when there is none.
  // "Error: N" at its end is followed by what N means. Shows what is still to be echoed
  // first, so that the tool's own line comes after the library's.
  std::string LastMessage();
  // Every message logged since Mark, in order, without date and time.
  std::vector<std::string> MessagesSinceMark();
  // The same, one at a time (valid during the call), read a piece at a time: for a log too
  // long to hold.
  void EachMessageSinceMark(const std::function<void(std::string_view message)>& take);

 private:
  std::string ReadFrom(long long offset) const;
  // Each line from `offset` on, read a piece at a time: a long transfer logs megabytes.
  void EachLineFrom(long long offset, const std::function<void(std::string_view line)>& onLine) const;
  // Takes the lines logged since the last call, shows them (with echo) and hands their messages
  // to the watcher; the newest only when `all` or when nothing was added to it since the call
  // before (the library may be writing it).
  void Follow(bool all);
  void StartFollowing();

  ce::UniqueFd fd_;
  bool echo_ = false;
  std::string privatePath_;
  long long mark_ = 0;

  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::mutex following_;  // one Follow at a time; guards what follows
  long long followed_ = 0;  // offset up to which lines were taken
  std::string pending_;     // the newest line, when it was not taken yet
  std::function<void(const std::string&)> watcher_;
  std::thread follower_;
};

}  // namespace qdx::host
