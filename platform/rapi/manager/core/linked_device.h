#pragma once
// One device that came to the link manager: what it said of itself, how far it got, and its
// control connection, which stays open as long as the device does.
//
// Threads: the fields under "fixed" are set before the device is shown to anyone and never
// change; the rest is guarded by `mutex`. `control` is written by the device's own worker and,
// under `writeMutex`, by a session request; it is closed only when the last holder lets go.

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "ce/mutex.h"
#include "ce/unique_fd.h"
#include "rapi/device_info.h"
#include "rapi/handshake_layout.h"

namespace rapi::link {

enum class LinkStyle { kWm5, kOlder };

enum class DeviceState {
  kConnected,         // sessions may be opened
  kWaitingForUnlock,  // the user is to unlock it on the device
  kLocked,            // password-locked, and no accepted password (see `lockReason`)
};

struct DeviceFacts {
  LinkStyle style = LinkStyle::kWm5;
  std::optional<Guid> guid;  // older devices send none
  std::string name, model, platform;  // UTF-8, control characters replaced
  uint32_t osMajor = 0, osMinor = 0;
  sockaddr_in address{};
  std::string link;  // the interface it came on when that link was plugged in; else empty
  std::chrono::system_clock::time_point since;
  Dialect dialect() const { return DialectFor(osMajor, osMinor); }
};

struct LinkedDevice {
  // fixed
  uint64_t serial = 0;
  DeviceFacts facts;
  ce::UniqueFd control;

  ce::Mutex writeMutex;  // one writer of `control` at a time

  mutable ce::Mutex mutex;
  DeviceState state CE_GUARDED_BY(mutex) = DeviceState::kConnected;
  std::string lockReason CE_GUARDED_BY(mutex);
  // The password the device accepted (older devices ask it again on each session). Never
  // logged.
  std::string password CE_GUARDED_BY(mutex);
  uint32_t passwordKey CE_GUARDED_BY(mutex) = 0;
  bool passwordNeeded CE_GUARDED_BY(mutex) = false;
  std::string endReason CE_GUARDED_BY(mutex);  // why it left, set once, before its control connection is shut

  DeviceState State() const {
    ce::MutexLock lock(mutex);
    return state;
  }
  // The first reason given wins: a link removed says more than the connection it ended.
  void Ending(std::string why) {
    ce::MutexLock lock(mutex);
    if (endReason.empty()) endReason = std::move(why);
  }
  std::string EndReason() const {
    ce::MutexLock lock(mutex);
    return endReason;
  }
  void Set(DeviceState s, std::string reason = {}) {
    ce::MutexLock lock(mutex);
    state = s;
    lockReason = std::move(reason);
  }
};

// "connected", "unlock it on the device", "locked: <reason>".
std::string StateText(const LinkedDevice& device);

}  // namespace rapi::link
