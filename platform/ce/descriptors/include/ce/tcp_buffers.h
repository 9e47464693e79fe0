#pragma once
// How many bytes a TCP connection's kernel buffers can come to hold: the ceilings up to which
// the kernel grows a socket's send and receive buffers by itself.

#include <cstdint>
#include <string_view>

namespace ce {

struct TcpBufferCeilings {
  uint64_t sendBytes;
  uint64_t receiveBytes;
};

// The third (largest) figure of a "min default max" line such as net.ipv4.tcp_wmem shows, or
// `fallback` when the text carries none.
uint64_t LargestOfTriple(std::string_view text, uint64_t fallback);

// This machine's ceilings, read once from net.ipv4.tcp_wmem and tcp_rmem; where they cannot be
// read, the kernel's own defaults (4 MiB and 6 MiB).
TcpBufferCeilings SystemTcpBufferCeilings();

}  // namespace ce
