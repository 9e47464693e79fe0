#pragma once
// How many block requests a whole-file transfer keeps in flight. The answering side reads one
// request, answers it and only then reads the next, so requests sent ahead simply wait in the
// link: every answering side that speaks the protocol understands a window, with no change on
// the wire. It pays wherever the round trip, not the rate, bounds a stop-and-wait transfer.
//
// Only links that carry bytes sent ahead without loss get more than one block: a TCP stream
// does. A serial line has no flow control at 115200 8N1 and the terminal's receive buffer is
// far smaller than a block; the infrared and Bluetooth links go through stacks whose buffering
// we cannot see. Those keep one block in flight.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace qdx {

// The fastest link planned for, and the round trips' worth of its bytes kept in flight. A
// block's answer returns only after the whole block has crossed the link and the answering
// side has written it, while the blocks behind it wait: the bare round trip's worth of bytes
// leaves the link idle part of the time (measured through the link relay at 10 ms and
// 1 Gbit/s: about half the rate of a plain stream), twice that keeps it busy.
constexpr double kPlannedLinkBytesPerSecond = 100e6;
constexpr double kRoundTripsInFlight = 2;
// Default cap on the bytes in flight: a 10 ms round trip of a 100 MB/s link, covered twice.
constexpr uint32_t kDefaultWindowBytes = 2000000;

// Blocks to keep in flight over a link whose round trip is `roundTrip`: enough to cover it at
// the planned rate, plus the block being answered; at least 1, at most what `capBytes` holds.
inline uint32_t WindowBlocks(std::chrono::nanoseconds roundTrip, uint32_t blockBytes,
                             uint32_t capBytes) {
  const uint32_t cap = std::max<uint32_t>(1, capBytes / blockBytes);
  const double seconds = std::chrono::duration<double>(roundTrip).count();
  const double inFlight = seconds * kRoundTripsInFlight * kPlannedLinkBytesPerSecond;
  const double covering = std::ceil(inFlight / blockBytes) + 1;
  return covering >= cap ? cap : std::max<uint32_t>(1, static_cast<uint32_t>(covering));
}

// The shortest of the round trips timed so far: the link's own delay without the waits of a
// busy moment.
class RoundTripTimer {
 public:
  using Clock = std::chrono::steady_clock;
  void Start() { start_ = Clock::now(); }
  void Stop() { shortest_ = std::min(shortest_, Clock::now() - start_); }
  std::chrono::nanoseconds Shortest() const {
    return shortest_ == Clock::duration::max() ? std::chrono::nanoseconds(0) : shortest_;
  }

 private:
  Clock::time_point start_{};
  Clock::duration shortest_ = Clock::duration::max();
};

}  // namespace qdx
