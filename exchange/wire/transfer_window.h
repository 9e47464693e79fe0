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
#include <cstdint>

namespace qdx {

// What a block's answer waits for beyond the round trip of a small request: the block's own
// time on the line, the answering side's file work, and the scheduling of four or more busy
// threads on a shared machine. Bytes in flight must cover it too, or the line idles between
// answers: at 0-1 ms round trip and 1 Gbit/s (link relay, busy machine) a window sized from
// the round trip alone (2-7 blocks) reached 0.65-0.75 of a plain stream, this one (11-18) 0.9.
constexpr std::chrono::microseconds kAnswerAllowance{4000};
// The fastest link planned for (gigabit Ethernet), and the round trips' worth of its bytes in
// flight. The round trip of the opening requests is the link's bare delay; twice it keeps the
// line busy while the answering side and the asking side lose time to others on their
// machines, as a plain stream does with the kernel's buffers.
constexpr uint64_t kPlannedLinkBytesPerSecond = 125000000;
constexpr uint64_t kRoundTripsInFlight = 2;
// Default cap on the bytes in flight: covers a 10 ms round trip at the planned rate with the
// allowance (3,050,000 bytes). Only the kernel's socket buffers and the link hold them; the
// asking side keeps its one message buffer.
constexpr uint32_t kDefaultWindowBytes = 4000000;

// Blocks to keep in flight over a link whose round trip is `roundTrip`: enough to cover twice
// the round trip and the allowance at the planned rate, plus the block being answered; at
// least 1, at most what `capBytes` holds.
inline uint32_t WindowBlocks(std::chrono::nanoseconds roundTrip, uint32_t blockBytes,
                             uint32_t capBytes) {
  const uint32_t cap = std::max<uint32_t>(1, capBytes / blockBytes);
  // Whole nanoseconds and bytes, so that the table of the rule holds exactly; a round trip of
  // more than ten seconds is no link to plan for, and keeps the products within 64 bits.
  const int64_t roundTripNs = std::clamp<int64_t>(roundTrip.count(), 0, 10'000'000'000);
  const uint64_t coveredNs = static_cast<uint64_t>(roundTripNs) * kRoundTripsInFlight +
                             std::chrono::nanoseconds(kAnswerAllowance).count();
  const uint64_t bytes = coveredNs * kPlannedLinkBytesPerSecond / 1'000'000'000;
  const uint64_t blocks = (bytes + blockBytes - 1) / blockBytes + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(blocks, cap));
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
