/*
 * Moves little-endian numbers over a descriptor and makes TCP connections, each within the
 * caller's time limit. The reads and writes go through ce::ReadExact and ce::WriteAll and hand
 * back their result. ConnectTcp reports through an errno value instead, which callers can wrap in
 * an IoResult to get its text from IoText.
 */
#include "rapi/link_io.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "ce/byte_order.h"
#include "ce/errno_text.h"

namespace rapi::link {

ce::IoResult ReadU32(int fd, uint32_t* value, ce::IoLimit limit) {
  uint8_t b[4];
  ce::IoResult r = ce::ReadExact(fd, b, limit);
  // The caller's value changes only when all four bytes came; after a failure it keeps what it
  // held.
  if (r.done()) *value = ce::GetLE32(b);
  return r;
}

ce::IoResult ReadU16(int fd, uint16_t* value, ce::IoLimit limit) {
  uint8_t b[2];
  ce::IoResult r = ce::ReadExact(fd, b, limit);
  if (r.done()) *value = ce::GetLE16(b);
  return r;
}

ce::IoResult WriteU32s(int fd, std::initializer_list<uint32_t> values, ce::IoLimit limit) {
  // All the numbers go into one buffer and one write: {5, 4, 1} becomes 12 bytes, 05 00 00 00 04
  // 00 00 00 01 00 00 00.
  std::vector<uint8_t> bytes(values.size() * 4);
  size_t at = 0;
  for (uint32_t v : values) {
    ce::PutLE32(&bytes[at], v);
    at += 4;
  }
  return ce::WriteAll(fd, bytes, limit);
}

ce::IoResult WriteU16(int fd, uint16_t value, ce::IoLimit limit) {
  uint8_t b[2];
  ce::PutLE16(b, value);
  return ce::WriteAll(fd, b, limit);
}

std::string IoText(const ce::IoResult& result) {
  switch (result.status) {
    case ce::IoStatus::kDone: return "done";
    case ce::IoStatus::kClosed: return "the peer closed the connection";
    case ce::IoStatus::kTimedOut: return "no answer in time";
    case ce::IoStatus::kError: break;
  }
  return ce::ErrnoText(result.error);
}

ce::UniqueFd ConnectTcp(const sockaddr_in& to, const sockaddr_in* from, ce::Deadline deadline,
                        int* error, const std::string& interface) {
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    *error = errno;
    return {};
  }
  if (!interface.empty() && setsockopt(fd.get(), SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                                       static_cast<socklen_t>(interface.size())) != 0) {
    *error = errno;
    return {};
  }
  // Small pieces, each wanted at once: none waits for the last one's acknowledgement.
  int one = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (from != nullptr && bind(fd.get(), reinterpret_cast<const sockaddr*>(from), sizeof *from) != 0) {
    *error = errno;
    return {};
  }
  // The socket is non-blocking up to here, so connect returns at once with EINPROGRESS and the
  // wait can be bounded by the deadline.
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) {
      *error = errno;
      return {};
    }
    pollfd p{fd.get(), POLLOUT, 0};
    int ready = ce::PollUntil(p, deadline);
    if (ready <= 0) {
      *error = ready == 0 ? ETIMEDOUT : errno;
      return {};
    }
    // Poll also wakes for a connection that failed, so being ready doesn't mean being connected;
    // SO_ERROR holds the outcome, 0 for success.
    int soError = 0;
    socklen_t size = sizeof soError;
    getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &size);
    if (soError != 0) {
      *error = soError;
      return {};
    }
  }
  // Callers are promised a blocking socket, so only O_NONBLOCK is taken off and the other flags
  // stay.
  int flags = fcntl(fd.get(), F_GETFL);
  fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace rapi::link
