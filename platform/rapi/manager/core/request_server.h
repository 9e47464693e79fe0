#pragma once
// The manager's side of the programs' requests (request_protocol.h) on its Unix socket.
//
// Threads: ListenUnix once at start; ServeRequest on a worker per program, any number at once.

#include <string>

#include "ce/unique_fd.h"
#include "link_context.h"

namespace rapi::link {

// A listening Unix socket at `path`, mode 0600. A stale socket left there is replaced; one that
// another manager still answers on is not (invalid, *why saying so).
ce::UniqueFd ListenUnix(const std::string& path, std::string* why);

// One program's request on `client`, answered; the client's user checked first.
void ServeRequest(LinkContext& context, ce::UniqueFd client);

}  // namespace rapi::link
