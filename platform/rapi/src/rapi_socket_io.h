#pragma once
// Blocking loopback socket helpers shared by librapi and ce-terminal.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rapi {

// "ADDR:PORT" with a numeric IPv4 address (or "localhost"), port 0 included (a listener's free
// port); false when malformed.
bool ParseEndpoint(std::string_view text, sockaddr_in* address);
std::string FormatEndpoint(const sockaddr_in& address);

// Whole frames over a blocking socket; a socket timeout that runs out is a failure, as is end of
// stream. Never SIGPIPE.

// Reads one frame into `buffer`; returns the body length, or -1 on end of stream, failure or a
// body longer than the buffer.
long RecvFrame(int fd, std::span<uint8_t> buffer);

// Sends `body` (already at buffer[kLengthSize..]) after writing its length in front of it.
bool SendFrame(int fd, std::span<uint8_t> buffer, size_t bodySize);

}  // namespace rapi
