#pragma once
// What a device's worker shares with the rest of the manager: the options, the device table,
// the sessions awaited, the log, and the stop signal every long wait watches.
//
// Threads: every member is safe to use from any worker.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "ce/deadline.h"
#include "ce/mutex.h"
#include "device_table.h"
#include "manager_options.h"
#include "pending_sessions.h"

namespace rapi::link {

// Lines on the manager's log, whole, one writer at a time.
class LinkLog {
 public:
  explicit LinkLog(std::FILE* out) : out_(out) {}
  void Line(const std::string& text);

 private:
  ce::Mutex mutex_;
  std::FILE* out_;
};

// The sockets the workers wait on, shut down at stop so that no wait outlasts it.
class LiveSockets {
 public:
  // False once stopping: the caller should give up at once.
  bool Add(int fd);
  void Remove(int fd);
  void ShutDownAll();

 private:
  ce::Mutex mutex_;
  std::set<int> fds_ CE_GUARDED_BY(mutex_);
  bool stopping_ CE_GUARDED_BY(mutex_) = false;
};

// Keeps `fd` among the sockets shut down at stop while the worker uses it.
class LiveGuard {
 public:
  LiveGuard(LiveSockets& live, int fd) : live_(live), fd_(fd), added_(live.Add(fd)) {}
  ~LiveGuard() { Release(); }
  LiveGuard(const LiveGuard&) = delete;
  LiveGuard& operator=(const LiveGuard&) = delete;
  bool added() const { return added_; }
  // The socket has another owner now.
  void Release() {
    if (added_) live_.Remove(fd_);
    added_ = false;
  }

 private:
  LiveSockets& live_;
  int fd_;
  bool added_;
};

struct LinkDescription;
// The links plugged in at run time, as the request socket changes them (for root alone).
class LinkControl {
 public:
  virtual ~LinkControl() = default;
  virtual bool AddLink(const LinkDescription& linkInfo, std::string* why) = 0;
  virtual bool RemoveLink(const std::string& interface, const std::string& reason, std::string* why) = 0;
};

struct LinkContext {
  const ManagerOptions& options;
  DeviceTable& table;
  PendingSessions& pending;
  LinkLog& log;
  LiveSockets& live;
  int stopFd;  // readable once the manager stops
  std::atomic<uint64_t>& serials;
  LinkControl* links = nullptr;
};

enum class WaitOutcome { kReady, kTimedOut, kStopped };
// Waits for `fd` to be readable (or closed) until `deadline`, or until the manager stops.
WaitOutcome WaitReadable(const LinkContext& context, int fd, ce::Deadline deadline);

// "A.B.C.D:PORT".
std::string AddressText(const sockaddr_in& address);
// Device-given text made safe for a line of the log or the request protocol: control
// characters (tabs and line ends included) become '?'.
std::string PrintableText(std::string text);

}  // namespace rapi::link
