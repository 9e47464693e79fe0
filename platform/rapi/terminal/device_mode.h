#pragma once
// ce-terminal as a device plugged into the PC: it connects to the PC's link manager as a real
// terminal would (WM5-style, or the older style), says who it is, waits out its lock, and
// serves every session the PC opens on the real wire in the dialect its OS version implies.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "rapi/device_link.h"
#include "terminal.h"

namespace rapi::terminal {

struct DeviceOptions {
  device::LinkStyle style = device::LinkStyle::kWm5;
  sockaddr_in manager{};          // the PC's control port for the style
  in_addr source{htonl(INADDR_LOOPBACK)};  // the device's own address on the link
  uint32_t osMajor = 5, osMinor = 2;
  std::string name = "ce-terminal";
  std::string model = "CE-Terminal";
  std::string platform = "PocketPC";
  std::string guid;               // empty: one made from the name
  device::DeviceLock lock = device::DeviceLock::kNone;
  std::string password;           // for DeviceLock::kPassword
  uint16_t sessionPort = 990;     // older style: where the PC opens sessions
};

// The default GUID of a device named `name`: the same name gives the same GUID.
std::string GuidFromName(const std::string& name);

// Plugs in and serves until `stopFd` becomes readable; `unlockFd` readable means the user
// unlocked the device on its screen. A link the PC ends is plugged again once a second.
// Returns 0 when stopped, 1 when the first plug failed (said on standard error).
int RunAsDevice(Terminal& terminal, const DeviceOptions& options, int stopFd, int unlockFd);

}  // namespace rapi::terminal
