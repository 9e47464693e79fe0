#pragma once
// What the transfer benchmarks share: a minimal answering side that holds one remote file, the
// plain TCP stream that is the reference through a relay, and timing.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "exchange/wire.h"
#include "../common/loopback.h"

namespace transfer_bench {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlock = 50000;

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the shortest of the runs so far in *best (-1 before the first). A failed run (negative
// seconds) fails the figure for good (-2): a later good run must not hide it.
inline void Keep(double seconds, double* best) {
  if (*best == -2) return;
  if (seconds < 0) {
    *best = -2;
  } else if (*best < 0 || seconds < *best) {
    *best = seconds;
  }
}

// An answering side that reads one request, answers it, and only then reads the next, as every
// answering side does. It holds one remote file of `fileSize` bytes whose blocks are one
// prepared pattern, and drops what is written to it.
// One peer at a time: its buffers are made once, so that no contender pays for their first
// touch.
inline void ServePeer(ce::UniqueFd peer, uint32_t fileSize) {
  using namespace bench_loopback;
  const int fd = peer.get();
  static std::vector<uint8_t> request(qdx::kClientBufferSize);
  static std::vector<uint8_t> answer(8 + kBlock, 0x5A);
  for (;;) {
    uint8_t word[4];
    if (!ReadAll(fd, word, 4)) break;
    uint32_t n = qdx::GetBE32(word);
    if (n == 0 || n > request.size() || !ReadAll(fd, request.data(), n)) break;
    const char* name = reinterpret_cast<const char*>(request.data());
    size_t at = strnlen(name, n) + 1;
    uint32_t length = 4;
    qdx::PutBE32(answer.data(), 1);
    if (std::strcmp(name, "OpenFile") == 0) {
      qdx::PutBE32(answer.data() + 4, 5);
      length = 8;
    } else if (std::strcmp(name, "LengthFile") == 0) {
      qdx::PutBE32(answer.data() + 4, fileSize);
      length = 8;
    } else if (std::strcmp(name, "WriteFile") == 0) {
      qdx::PutBE32(answer.data() + 4, qdx::GetBE32(request.data() + at + 4));
      length = 8;
    } else if (std::strcmp(name, "ReadFile") == 0) {
      uint32_t count = std::min(qdx::GetBE32(request.data() + at + 4), kBlock);
      qdx::PutBE32(answer.data() + 4, count);
      length = 8 + count;
    }
    qdx::PutBE32(word, length);
    if (!WriteAll(fd, word, 4) || !WriteAll(fd, answer.data(), length)) break;
  }
}

// Seconds to carry `bytes` one way as a plain TCP stream from a connection to `port` to the
// socket accepted on `listener`: the most any protocol gets out of the same path.
inline double StreamSeconds(const bench_loopback::Listener& listener, uint16_t port, size_t bytes) {
  using namespace bench_loopback;
  bool whole = false;
  std::thread sink([&] {
    ce::UniqueFd peer = listener.Accept();
    std::vector<uint8_t> buffer(1 << 20);
    size_t total = 0;
    for (ssize_t n; (n = recv(peer.get(), buffer.data(), buffer.size(), 0)) > 0;) total += static_cast<size_t>(n);
    peer.reset();
    whole = total == bytes;
  });
  std::vector<uint8_t> block(kBlock, 0x44);
  ce::UniqueFd link = ConnectTo(port);
  const int fd = link.get();
  auto start = Clock::now();
  bool ok = link.valid();
  for (size_t done = 0; ok && done < bytes; done += kBlock) {
    ok = WriteAll(fd, block.data(), std::min<size_t>(kBlock, bytes - done));
  }
  shutdown(fd, SHUT_WR);
  sink.join();
  double seconds = SecondsSince(start);
  link.reset();
  return ok && whole ? seconds : -1;
}

}  // namespace transfer_bench
