#pragma once
// A Remote API session on a device, for a program that asked: WM5-style, the manager writes
// 5, 4, ID on the control connection and takes the device's new connection that sends ID;
// older, it connects to the device's session port (and gives the password first when the
// device was locked). Bounded by the session timeout.
//
// Threads: any; many sessions may be opened at once, on one device or several.

#include <memory>
#include <string>

#include "ce/unique_fd.h"
#include "link_context.h"

namespace rapi::link {

struct OpenedSession {
  ce::UniqueFd socket;  // connected to the device, nothing read or written on it yet
  std::shared_ptr<LinkedDevice> device;
};

// False with *why when no session could be had.
bool OpenSession(LinkContext& context, const std::string& selector, OpenedSession* session,
                 std::string* why);

}  // namespace rapi::link
