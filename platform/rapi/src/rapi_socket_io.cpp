#include "rapi/rapi_socket_io.h"

#include <sys/socket.h>

#include "ce/byte_order.h"

namespace rapi {

namespace {

bool Moved(const ce::IoResult& result, FrameStatus* status) {
  if (status != nullptr)
    *status = result.done()                                ? FrameStatus::kDone
              : result.status == ce::IoStatus::kTimedOut ? FrameStatus::kTimedOut
                                                         : FrameStatus::kFailed;
  return result.done();
}

}  // namespace

// Takes what has come already without a wait, then waits for the rest within `limit`: a frame
// that is there whole costs no poll.
ce::IoResult ReadWhole(int fd, std::span<uint8_t> out, ce::IoLimit limit) {
  size_t got = 0;
  if (limit.bounded() && !out.empty()) {
    ssize_t n = ce::RetryOnInterrupt([&] { return recv(fd, out.data(), out.size(), MSG_DONTWAIT); });
    if (n == 0) return {ce::IoStatus::kClosed, 0, 0};
    if (n > 0) got = static_cast<size_t>(n);  // a failure is met again, and told, below
  }
  ce::IoResult rest = ce::ReadExact(fd, out.subspan(got), limit);
  rest.count += got;
  return rest;
}

long RecvFrame(int fd, std::span<uint8_t> buffer, ce::IoLimit limit, FrameStatus* status) {
  uint8_t length[kFrameLengthSize];
  if (!Moved(ReadWhole(fd, length, limit), status)) return -1;
  uint32_t size = ce::GetLE32(length);
  if (size > buffer.size()) {
    if (status != nullptr) *status = FrameStatus::kFailed;
    return -1;
  }
  if (!Moved(ReadWhole(fd, buffer.first(size), limit), status)) return -1;
  return static_cast<long>(size);
}

}  // namespace rapi
