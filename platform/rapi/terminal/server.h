#pragma once
// ce-terminal's network side: accepts PC connections (on loopback, or from those --allow
// names), one thread per connection, until asked to stop.

#include <netinet/in.h>

#include <atomic>
#include <string>

#include "ce/peer_allow_list.h"
#include "ce/unique_fd.h"
#include "terminal.h"

namespace rapi::terminal {

// Binds `endpoint` ("ADDR:PORT", port 0 for any free one). Not valid, with `*error`, on failure.
// `*bound` receives the address actually bound.
ce::UniqueFd Listen(const std::string& endpoint, sockaddr_in* bound, std::string* error);

// Serves connections on `listener` until `stopFd` becomes readable; then ends every
// connection and returns once their threads have finished. Peers that `allowed` does not
// admit are disconnected at once.
void Serve(Terminal& terminal, int listener, int stopFd, ce::PeerAllowList& allowed);

}  // namespace rapi::terminal
