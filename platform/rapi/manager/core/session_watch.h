#pragma once
// A session handed over is watched while the program keeps it: the program holds its request
// connection open as long as the session, and the manager a second descriptor of the session's
// socket. When the device leaves (its link unplugged, its control connection ended) the
// program is told why (ENDED, request_protocol.h) and the session is shut down under it, so a
// call in flight ends at once rather than at its deadline. The watch ends with the program's
// hang-up, the device's leaving or the manager's stop.
//
// Threads: the request's own worker, which it holds until then.

#include <memory>

#include "ce/unique_fd.h"
#include "link_context.h"

namespace rapi::link {

void WatchSession(LinkContext& context, int client, ce::UniqueFd session, const std::shared_ptr<LinkedDevice>& device);

}  // namespace rapi::link
