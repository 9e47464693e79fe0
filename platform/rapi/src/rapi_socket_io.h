#pragma once
// Socket helpers shared by librapi and ce-terminal: endpoints, and whole frames.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ce/descriptor_io.h"

namespace rapi {

// "ADDR:PORT" with a numeric IPv4 address (or "localhost"), port 0 included (a listener's free
// port); false when malformed.
bool ParseEndpoint(std::string_view text, sockaddr_in* address);
std::string FormatEndpoint(const sockaddr_in& address);

// Whole frames, each bounded as a whole by `limit` (a frame trickled a byte at a time ends at
// the limit, however fresh each byte); end of stream and a limit that passed are failures.
// Never SIGPIPE.

// What became of a frame.
enum class FrameStatus { kDone, kTimedOut, kFailed };

// Reads one frame into `buffer`; returns the body length, or -1 on end of stream, failure, the
// limit passing, or a body longer than the buffer; `*status` (when given) tells which.
long RecvFrame(int fd, std::span<uint8_t> buffer, ce::IoLimit limit = ce::IoLimit::None(),
               FrameStatus* status = nullptr);

// Sends `body` (already at buffer[kLengthSize..]) after writing its length in front of it.
bool SendFrame(int fd, std::span<uint8_t> buffer, size_t bodySize, ce::IoLimit limit = ce::IoLimit::None(),
               FrameStatus* status = nullptr);

}  // namespace rapi
