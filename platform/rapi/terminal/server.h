#pragma once
// ce-terminal's network side: accepts PC connections on a loopback endpoint, one thread per
// connection, until asked to stop.

#include <netinet/in.h>

#include <atomic>
#include <string>

#include "terminal.h"

namespace rapi::terminal {

// Binds `endpoint` ("ADDR:PORT", port 0 for any free one). False with `*error` on failure.
// `*bound` receives the address actually bound.
int Listen(const std::string& endpoint, sockaddr_in* bound, std::string* error);

// Serves connections on `listener` until `stopFd` becomes readable; then ends every
// connection and returns once their threads have finished.
void Serve(Terminal& terminal, int listener, int stopFd);

}  // namespace rapi::terminal
