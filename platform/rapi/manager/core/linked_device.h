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
#include <mutex>
#include <optional>
#include <string>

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

  std::mutex writeMutex;  // one writer of `control` at a time

  mutable std::mutex mutex;
  DeviceState state = DeviceState::kConnected;
  std::string lockReason;
  // The password the device accepted (older devices ask it again on each session). Never
  // logged.
  std::string password;
  uint32_t passwordKey = 0;
  bool passwordNeeded = false;

  DeviceState State() const {
    std::lock_guard lock(mutex);
    return state;
  }
  void Set(DeviceState s, std::string reason = {}) {
    std::lock_guard lock(mutex);
    state = s;
    lockReason = std::move(reason);
  }
};

// "connected", "unlock it on the device", "locked: <reason>".
std::string StateText(const LinkedDevice& device);

}  // namespace rapi::link
