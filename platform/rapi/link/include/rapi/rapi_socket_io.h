#pragma once
// Whole frames as the Remote API frames them (a u32 length of what follows, then the body),
// read by librapi and the tests.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ce/descriptor_io.h"

namespace rapi {

inline constexpr size_t kFrameLengthSize = 4;

// Whole frames, each bounded as a whole by `limit` (a frame trickled a byte at a time ends at
// the limit, however fresh each byte); end of stream and a limit that passed are failures.
// Never SIGPIPE.

// What became of a frame.
enum class FrameStatus { kDone, kTimedOut, kFailed };

// Reads one frame into `buffer`; returns the body length, or -1 on end of stream, failure, the
// limit passing, or a body longer than the buffer; `*status` (when given) tells which.
long RecvFrame(int fd, std::span<uint8_t> buffer, ce::IoLimit limit = ce::IoLimit::None(),
               FrameStatus* status = nullptr);

}  // namespace rapi
