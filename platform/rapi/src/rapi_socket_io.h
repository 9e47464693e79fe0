#pragma once
// Blocking loopback socket helpers shared by librapi and ce-terminal.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rapi {

// "ADDR:PORT" with a numeric IPv4 address (or "localhost"); false when malformed.
bool ParseEndpoint(std::string_view text, sockaddr_in* address);
std::string FormatEndpoint(const sockaddr_in& address);

// Whole buffers, retrying on EINTR; never raise SIGPIPE. False on any failure or end of stream.
bool SendAll(int fd, const uint8_t* data, size_t size);
bool RecvAll(int fd, uint8_t* data, size_t size);

// Reads one frame into `buffer`; returns the body length, or -1 on end of stream, failure or a
// body longer than the buffer.
long RecvFrame(int fd, std::span<uint8_t> buffer);

// Sends `body` (already at buffer[kLengthSize..]) after writing its length in front of it.
bool SendFrame(int fd, std::span<uint8_t> buffer, size_t bodySize);

}  // namespace rapi
