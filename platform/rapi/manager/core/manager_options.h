#pragma once
// What a link manager is told: where to listen, whom to wake, where programs ask for
// sessions, where the user's password is, and how long each wait may last.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rapi/handshake_layout.h"

namespace ce {
class PeerAllowList;
}

namespace rapi::link {

struct ManagerOptions {
  in_addr listenAddress{htonl(INADDR_LOOPBACK)};
  uint16_t controlPort = kControlPort;            // 0: any free one
  uint16_t olderControlPort = kOlderControlPort;  // 0: any free one
  uint16_t olderSessionPort = kOlderSessionPort;  // where an older device takes sessions
  std::vector<sockaddr_in> triggers;              // sent kTriggerByte until a device comes from there
  std::string socketPath;                         // the Unix socket programs ask on
  std::string passwordFile;                       // empty: a password-locked device stays locked
  ce::PeerAllowList* allowed = nullptr;           // null: everyone (loopback only)
  std::FILE* log = stderr;

  std::chrono::milliseconds handshakeTimeout{10000};  // from accept to the device information
  std::chrono::milliseconds unlockTimeout{10 * 60 * 1000};  // the user unlocking the device
  std::chrono::milliseconds sessionTimeout{10000};    // a session asked to a socket handed over
  std::chrono::milliseconds requestTimeout{5000};     // a program's request line
  std::chrono::milliseconds pingInterval{kOlderPingInterval};
  std::chrono::milliseconds triggerInterval{5000};
};

}  // namespace rapi::link
