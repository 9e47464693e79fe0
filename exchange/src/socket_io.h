#pragma once
// Receive, Send and Close shared by the socket kinds (TCP now; infrared alike).

#include <cstddef>
#include <cstdint>

namespace qdx {

// Waits up to timeout/1000 whole seconds for readability, then receives once.
bool SocketReceive(int fd, uint32_t timeoutMs, uint8_t* buffer, size_t capacity, size_t* count);
// Sends every byte (a short send is carried on, never dropped).
bool SocketSend(int fd, const uint8_t* data, size_t count);
// Shuts the sending direction, closes, logs "Close socket"; sets *fd to -1. Safe on -1.
void SocketClose(int* fd);

}  // namespace qdx
