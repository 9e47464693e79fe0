#pragma once
// Receive, Send and Close shared by the socket kinds (TCP now; infrared alike).

#include <cstddef>
#include <cstdint>

#include "ce/unique_fd.h"

namespace qdx {

// Waits up to timeout/1000 whole seconds for readability, then receives once.
bool SocketReceive(int fd, uint32_t timeoutMs, uint8_t* buffer, size_t capacity, size_t* count);
// The same wait with the socket's own receive timeout instead of a separate wait, so that a
// receive costs one system call. *appliedSeconds remembers the timeout the socket holds
// (kTimeoutNotApplied after the socket is made).
constexpr uint32_t kTimeoutNotApplied = 0xFFFFFFFFu;
bool SocketReceiveTimed(int fd, uint32_t timeoutMs, uint32_t* appliedSeconds, uint8_t* buffer,
                        size_t capacity, size_t* count);
// Sends every byte (a short send is carried on, never dropped) within timeoutMs (at least one
// second), so that a peer that stops reading cannot hold the sender: past it, fails. `more`:
// further bytes follow at once, so the kernel may join them into one segment.
bool SocketSend(int fd, const uint8_t* data, size_t count, uint32_t timeoutMs, bool more = false);
// Shuts the sending direction, closes, logs "Close socket". Nothing on an empty one.
void SocketClose(ce::UniqueFd* fd);

}  // namespace qdx
