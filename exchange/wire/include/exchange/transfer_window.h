#pragma once
// How many block requests a whole-file transfer keeps in flight. The answering side reads one
// request, answers it and only then reads the next, so requests sent ahead simply wait in the
// link: every answering side that speaks the protocol understands a window, with no change on
// the wire. It pays wherever the round trip, not the rate, bounds a stop-and-wait transfer.
//
// The window follows the link: it covers the bytes the link carries in twice the round trip at
// the rate the answers actually come back at, measured again every round trip. While the
// window holds the rate back, the rate measured is the window's own, so the next window is
// twice as large: it grows while the rate grows, and settles once the link sets the rate. When
// the rate drops, the window shrinks with it. It never exceeds what the kernel's buffers at
// both ends can hold (more would only wait in a blocked send) nor the memory setting.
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
// answers: on a short, fast link a window sized from the round trip alone keeps too few blocks
// in flight to keep the line busy (bench/exchange-transfer shows the ratio to a plain stream).
constexpr std::chrono::microseconds kAnswerAllowance{4000};
// The rate assumed until the first answers have been timed: the fastest link planned for
// (gigabit Ethernet). A slower link shows within one round trip and the window shrinks.
constexpr uint64_t kPlannedLinkBytesPerSecond = 125000000;
// Round trips' worth of bytes in flight: twice keeps the line busy while either side loses
// time to others on its machine, as a plain stream does with the kernel's buffers, and lets
// the window double while the link still has room.
constexpr uint64_t kRoundTripsInFlight = 2;
// Default memory setting: the most bytes a transfer keeps in flight, whatever the link. Covers
// twice a 200 ms round trip at 1 Gbit/s with the allowance. Only the kernel's socket buffers,
// the link and the answering side hold them; the asking side keeps its one message buffer.
constexpr uint32_t kDefaultWindowBytes = 64u << 20;

struct WindowLimits {
  uint32_t blockBytes = 1;
  uint64_t memoryBytes = kDefaultWindowBytes;  // the memory setting
  uint64_t socketBytes = 0;                    // what both ends' buffers hold; 0: unknown
};

// Blocks to keep in flight over a link whose round trip is `roundTrip` and whose answers come
// back at `bytesPerSecond`: enough to cover twice the round trip at that rate and the allowance
// at that rate or the planned one, whichever is lower, plus the block being answered; at least
// 1, at most what the limits allow.
inline uint32_t WindowBlocks(std::chrono::nanoseconds roundTrip, uint64_t bytesPerSecond,
                             const WindowLimits& limits) {
  const uint64_t block = std::max<uint32_t>(1, limits.blockBytes);
  const uint64_t bound =
      limits.socketBytes != 0 ? std::min(limits.memoryBytes, limits.socketBytes) : limits.memoryBytes;
  const uint64_t cap = std::clamp<uint64_t>(bound / block, 1, UINT32_MAX);
  // Whole nanoseconds and bytes, so that the table of the rule holds exactly. A round trip of
  // more than ten seconds and a rate above 100 GB/s are no link to plan for.
  const int64_t roundTripNs = std::clamp<int64_t>(roundTrip.count(), 0, 10'000'000'000);
  const uint64_t rate = std::min<uint64_t>(bytesPerSecond, 100'000'000'000);
  // The allowance is the answering side's time, not the line's: past the planned rate it
  // covers no more bytes. On loopback, at memory speed, it would ask for hundreds of blocks that
  // only fill buffers and caches, and make gets slower than a dozen does.
  const uint64_t allowanceNs = std::chrono::nanoseconds(kAnswerAllowance).count();
  const auto inFlight = static_cast<unsigned __int128>(roundTripNs) * kRoundTripsInFlight * rate +
                        static_cast<unsigned __int128>(allowanceNs) * std::min(rate, kPlannedLinkBytesPerSecond);
  const uint64_t bytes = static_cast<uint64_t>(inFlight / 1'000'000'000);
  const uint64_t blocks = (bytes + block - 1) / block + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(blocks, cap));
}

// The window of one transfer: sized at first for the planned rate, then from the rate its
// answers come back at, timed over one round trip (and the allowance) at a time. Answers come
// in bursts (a busy answering side, a link that delivers in lumps), so a single round trip can
// show next to nothing: the window follows the highest of the last few rates, and shrinks only
// once all of them are lower.
class TransferWindow {
 public:
  static constexpr uint32_t kRatesKept = 4;

  using Clock = std::chrono::steady_clock;

  // One block at a time, whatever the answers do: the links without a window.
  static TransferWindow OneBlock() { return TransferWindow(); }

  TransferWindow(std::chrono::nanoseconds roundTrip, const WindowLimits& limits)
      : roundTrip_(std::max(roundTrip, std::chrono::nanoseconds(0))),
        interval_(roundTrip_ + kAnswerAllowance),
        limits_(limits),
        blocks_(WindowBlocks(roundTrip_, kPlannedLinkBytesPerSecond, limits_)),
        adapts_(true) {}

  uint32_t Blocks() const { return blocks_; }
  // The rate of the last round trip timed; 0 before the first.
  uint64_t MeasuredBytesPerSecond() const { return measured_; }

  // The answer to a block of `bytes` came back at `now`. The first answer opens the first
  // timing: the round trip before it carried no answers and says nothing of the rate.
  void Answered(uint32_t bytes, Clock::time_point now) {
    if (!adapts_) return;
    if (!timing_) {
      timing_ = true;
      sampleStart_ = now;
      return;
    }
    sampleBytes_ += bytes;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - sampleStart_);
    if (elapsed < interval_) return;
    measured_ = static_cast<uint64_t>(static_cast<unsigned __int128>(sampleBytes_) * 1'000'000'000 /
                                      static_cast<uint64_t>(elapsed.count()));
    recent_[next_++ % kRatesKept] = measured_;
    blocks_ = WindowBlocks(roundTrip_, *std::max_element(recent_, recent_ + kRatesKept), limits_);
    sampleStart_ = now;
    sampleBytes_ = 0;
  }

 private:
  TransferWindow() = default;

  std::chrono::nanoseconds roundTrip_{0};
  std::chrono::nanoseconds interval_{0};
  WindowLimits limits_;
  uint32_t blocks_ = 1;
  bool adapts_ = false;
  bool timing_ = false;
  Clock::time_point sampleStart_{};
  uint64_t sampleBytes_ = 0;
  uint64_t measured_ = 0;
  uint64_t recent_[kRatesKept] = {};
  uint32_t next_ = 0;
};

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
