#pragma once
// A device's side of its link to the PC's link manager, as a real device plugged in would
// speak it: WM5-style (it connects to the PC's control port, asks 0, 6 and 4, sends its
// information, and opens a new connection for every session the PC asks for) or the older
// style (it connects to the PC's older control port, sends its information packet, echoes
// the PC's pings and takes sessions on a port of its own). The three lock cases are the
// device's: none, unlock on its own screen, or a password the PC must send.
//
// Every session connection is handed to the SessionHandler on a thread of its own, nothing
// read or written on it yet.
//
// Threads: Plug, UnlockOnScreen and Unplug from one thread; the status from any. The link's
// own threads end at Unplug (or destruction), which closes every connection, sessions too:
// a device pulled out of its cradle.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ce/deadline.h"
#include "ce/descriptor_io.h"
#include "ce/mutex.h"
#include "ce/unique_fd.h"
#include "rapi/device_info.h"
#include "rapi/older_info.h"

namespace rapi::device {

enum class LinkStyle { kWm5, kOlder };
enum class DeviceLock { kNone, kUnlockOnDevice, kPassword };

struct DeviceLinkOptions {
  LinkStyle style = LinkStyle::kWm5;
  sockaddr_in manager{};        // the PC's control port (WM5-style) or older control port
  in_addr source{htonl(INADDR_ANY)};  // the device's own address; its connections come from it
  link::DeviceInfo info;        // WM5-style; the password key is set from `lock`
  link::OlderInfo olderInfo;    // the older style
  DeviceLock lock = DeviceLock::kNone;
  uint8_t passwordKey = 0x5a;   // for kPassword: the key the PC encodes with
  std::string password;         // for kPassword: the password the user set on the device
  uint16_t sessionPort = 0;     // older: where sessions are taken (0: a free one)
  std::chrono::milliseconds timeout{10000};  // each wait for the PC within the handshake
  // A slow device: WM5-style, how long it takes to open a session the PC asked for.
  std::chrono::milliseconds sessionDelay{0};
  // A device that lies: these bytes go in place of its information (WM5-style: after LEN,
  // which says `rawLength` when given, else their size; older: after a header of their size).
  std::optional<std::vector<uint8_t>> rawInfo;
  std::optional<uint32_t> rawLength;
};

// What the device has seen so far.
struct DeviceLinkStatus {
  bool unlockAsked = false;    // the PC asked for the unlock on the screen
  bool connected = false;      // past the lock: sessions may come
  int passwordsTried = 0;      // passwords the PC sent (control and session connections)
  int passwordsRefused = 0;
  int pingsSeen = 0;
  int sessions = 0;            // session connections handed to the handler
  int acceptShortages = 0;     // older style: times a session could not be taken for want of a descriptor
  std::string ended;           // why the control connection ended, once it did
};

class DeviceLink {
 public:
  using SessionHandler = std::function<void(ce::UniqueFd session)>;

  DeviceLink(DeviceLinkOptions options, SessionHandler onSession);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // Connects and sends the device's side of the handshake up to its information; the rest
  // (the lock, then sessions) goes on on the link's own thread. False with *why when the PC
  // could not be reached or the first exchange failed.
  bool Plug(std::string* why);
  // Older style: takes the session port now (Plug does it otherwise), so that the PC can be
  // told it before the device connects.
  bool Listen(std::string* why);
  // The options, to change before Plug (the PC's port, once known).
  DeviceLinkOptions& options() { return options_; }
  // Older style: the port sessions are taken on (after Listen or Plug).
  uint16_t sessionPort() const { return sessionPort_; }

  // The user unlocks the device on its screen (kUnlockOnDevice): the answer goes as soon as the
  // PC has asked for it.
  void UnlockOnScreen();
  // Older style: whether pings are echoed (a device that stops answering).
  void AnswerPings(bool answer);

  // Every connection closed at once, without a word.
  void Unplug();

  DeviceLinkStatus Status() const;
  // Waits until `ready` holds for the status or `deadline` passes; whether it held.
  bool WaitFor(const std::function<bool(const DeviceLinkStatus&)>& ready, ce::Deadline deadline) const;

 private:
  bool Wm5Hello(std::string* why);
  bool OlderHello(std::string* why);
  void RunWm5();
  void RunOlder();
  void AcceptOlderSessions();
  enum class Verdict { kAccepted, kRefused, kFailed };
  // One password from the PC, checked and answered (u16 on a control connection, one byte on
  // an older session's).
  Verdict CheckPassword(int fd, bool wideVerdict, ce::IoLimit limit);
  bool AwaitPassword(int fd);
  void OpenWm5Session(uint32_t id);
  void Hand(ce::UniqueFd session);
  // Runs `change` on the status with mutex_ held, then wakes the waiters.
  void Update(const std::function<void(DeviceLinkStatus&)>& change) CE_EXCLUDES(mutex_);
  bool Unplugged() const;
  // Runs `work` on a thread of the link's own; the threads that have ended are joined first, so
  // a device that serves session after session holds only those that run.
  void Spawn(std::function<void()> work) CE_REQUIRES(mutex_);

  DeviceLinkOptions options_;
  SessionHandler onSession_;
  ce::UniqueFd control_, sessionListener_, stopRead_, stopWrite_;
  uint16_t sessionPort_ = 0;

  mutable ce::Mutex mutex_;
  mutable std::condition_variable changed_;
  DeviceLinkStatus status_ CE_GUARDED_BY(mutex_);
  bool unlocked_ CE_GUARDED_BY(mutex_) = false;
  bool answerPings_ CE_GUARDED_BY(mutex_) = true;
  bool unplugged_ CE_GUARDED_BY(mutex_) = false;
  std::set<int> liveSessions_ CE_GUARDED_BY(mutex_);
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::list<Worker> threads_ CE_GUARDED_BY(mutex_);
};

}  // namespace rapi::device
