#pragma once
// A device's control connection, run on a worker of its own from accept to the device's
// leaving: the handshake, the lock, and then the wait for the device to go (answering an
// older device's pings meanwhile). One slow or lying device holds only its own worker; every
// wait of the handshake ends by the handshake timeout, and all of them at stop.
//
// Threads: each call runs on the calling worker until the device has gone; it takes `fd`.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "ce/unique_fd.h"
#include "link_context.h"

namespace rapi::link {

// A connection to the control port: its first u32 is either an awaited session's ID (the
// connection is handed to its asker), or a WM5-style device's first request. Anything else
// is closed. `link` names the plugged-in interface it came on (empty: the static listener).
void RunControlPortConnection(LinkContext& context, ce::UniqueFd fd, const sockaddr_in& peer,
                              const std::string& link = {});

// A connection to the older control port.
void RunOlderControl(LinkContext& context, ce::UniqueFd fd, const sockaddr_in& peer, const std::string& link = {});

}  // namespace rapi::link
