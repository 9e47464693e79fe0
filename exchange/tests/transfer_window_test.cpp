// The window of blocks in flight: its size from the round trip, the rate and the limits, and how
// it follows a link whose answers come back faster or slower than assumed.
#include "exchange/transfer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace qdx {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr uint32_t kBlock = 50000;
constexpr uint64_t kGigabit = 125'000'000;
constexpr uint64_t kKernelDefaultBuffers = (4u << 20) + (6u << 20);  // 209 blocks

// Twice the round trip and 4 ms at the rate (4 ms at most at 1 Gbit/s), plus the block being
// answered, within the memory setting and the socket buffers.
TEST(TransferWindow, SizedFromRoundTripAndRateWithinTheLimits) {
  struct Row {
    nanoseconds roundTrip;
    uint64_t bytesPerSecond;
    uint64_t memoryBytes;
    uint64_t socketBytes;
    uint32_t blocks;
  };
  const Row rows[] = {
      {microseconds(0), kGigabit, kDefaultWindowBytes, 0, 11},          // the allowance alone
      {microseconds(300), kGigabit, kDefaultWindowBytes, 0, 13},        // 575,000 bytes, rounded up
      {milliseconds(1), kGigabit, kDefaultWindowBytes, 0, 16},          // 750,000 bytes exactly
      {milliseconds(10), kGigabit, kDefaultWindowBytes, 0, 61},
      {milliseconds(50), kGigabit, kDefaultWindowBytes, 0, 261},        // past the old 80-block cap
      {milliseconds(100), kGigabit, kDefaultWindowBytes, 0, 511},
      {milliseconds(200), kGigabit, kDefaultWindowBytes, 0, 1011},
      {milliseconds(200), kGigabit, kDefaultWindowBytes, kKernelDefaultBuffers, 209},  // buffers
      {milliseconds(50), kGigabit, 8'000'000, 0, 160},                  // the memory setting
      {milliseconds(50), kGigabit, 8'000'000, kKernelDefaultBuffers, 160},  // the smaller wins
      {milliseconds(50), kGigabit / 10, kDefaultWindowBytes, 0, 27},    // 100 Mbit/s
      {milliseconds(10), 20 * kGigabit, kDefaultWindowBytes, 0, 1011},  // loopback rates
      {microseconds(0), 20 * kGigabit, kDefaultWindowBytes, 0, 11},     // the allowance stays
      {microseconds(50), 20 * kGigabit, kDefaultWindowBytes, 0, 16},    // 250,000 + 500,000 bytes
      {milliseconds(10), 20 * kGigabit, kDefaultWindowBytes, 37'748'736, 754},
      {milliseconds(50), 0, kDefaultWindowBytes, 0, 1},                 // nothing came back
      {milliseconds(10), kGigabit, 49'999, 0, 1},                       // a setting under a block
      {microseconds(-5), kGigabit, kDefaultWindowBytes, 0, 11},         // a clock step: no delay
      {std::chrono::hours(24), ~uint64_t{0}, 0xFFFFFFFFu, 0, 85899},    // no overflow, the cap
      {std::chrono::hours(24), ~uint64_t{0}, ~uint64_t{0}, 0, 40000011},  // 10 s at 100 GB/s at most
  };
  for (const Row& r : rows) {
    EXPECT_EQ(WindowBlocks(r.roundTrip, r.bytesPerSecond,
                           {.blockBytes = kBlock, .memoryBytes = r.memoryBytes, .socketBytes = r.socketBytes}),
              r.blocks)
        << r.roundTrip.count() << " ns, " << r.bytesPerSecond << " B/s, memory " << r.memoryBytes
        << ", buffers " << r.socketBytes;
  }
}

// A link of a round trip and a line rate that can change after some blocks; the answering side
// takes one request at a time. Moves `blocks` blocks the way the pipelines do: requests while
// the window has room, then the oldest answer.
struct Line {
  nanoseconds roundTrip;
  uint64_t bytesPerSecond;
  uint32_t slowerAfter = UINT32_MAX;  // blocks answered before the rate changes
  uint64_t slowerBytesPerSecond = 0;
};

struct Moved {
  uint32_t largestInFlight = 0;
  uint32_t finalBlocks = 0;
  double lastTenthBytesPerSecond = 0;  // over the last tenth of the blocks
};

Moved Move(TransferWindow window, const Line& line, uint32_t blocks) {
  const TransferWindow::Clock::time_point start{};
  std::deque<nanoseconds> arrivals;
  nanoseconds now{0}, lineFree{0}, tenthStart{0};
  Moved moved;
  for (uint32_t sent = 0, answered = 0; answered < blocks;) {
    const uint64_t rate = answered >= line.slowerAfter ? line.slowerBytesPerSecond : line.bytesPerSecond;
    const nanoseconds onTheLine(kBlock * 1'000'000'000ull / rate);
    while (sent < blocks && arrivals.size() < window.Blocks()) {
      lineFree = std::max(lineFree, now + line.roundTrip / 2) + onTheLine;
      arrivals.push_back(lineFree + line.roundTrip / 2);
      ++sent;
    }
    moved.largestInFlight = std::max<uint32_t>(moved.largestInFlight, static_cast<uint32_t>(arrivals.size()));
    now = arrivals.front();
    arrivals.pop_front();
    window.Answered(kBlock, start + now);
    if (++answered == blocks - blocks / 10) tenthStart = now;
  }
  moved.finalBlocks = window.Blocks();
  moved.lastTenthBytesPerSecond = (blocks / 10) * double{kBlock} / std::chrono::duration<double>(now - tenthStart).count();
  return moved;
}

// A link faster than assumed: the window doubles while the rate grows and settles where the
// link, not the window, sets the rate.
TEST(TransferWindow, GrowsWhileTheRateGrows) {
  const Line tenGigabit{milliseconds(10), 10 * kGigabit};
  const Moved moved = Move(TransferWindow(tenGigabit.roundTrip, {.blockBytes = kBlock}), tenGigabit, 20000);
  // Started at 61 blocks; the link needs 2 x 10 ms at 1.25 GB/s and 4 ms at 125 MB/s: 511.
  EXPECT_GE(moved.finalBlocks, 490u);
  EXPECT_LE(moved.finalBlocks, 530u);
  EXPECT_GE(moved.lastTenthBytesPerSecond, 0.95 * tenGigabit.bytesPerSecond);
}

// Bounded by the buffers even where the rate would take more: the line then runs at what the
// bound allows.
TEST(TransferWindow, StopsAtTheSocketBuffers) {
  const Line line{milliseconds(100), 10 * kGigabit};
  const Moved moved = Move(TransferWindow(line.roundTrip, {.blockBytes = kBlock, .socketBytes = kKernelDefaultBuffers}),
                           line, 5000);
  EXPECT_EQ(moved.largestInFlight, 209u);
  EXPECT_EQ(moved.finalBlocks, 209u);
}

// The rate falls to a tenth mid-way: the window shrinks to what the slower link needs, and no
// moment has more in flight than the memory setting.
TEST(TransferWindow, ShrinksWhenTheRateDropsWithinTheMemorySetting) {
  const Line line{milliseconds(50), kGigabit, 3000, kGigabit / 10};
  const uint64_t memory = 10'000'000;  // 200 blocks, below the 261 of the planned rate
  const Moved moved = Move(TransferWindow(line.roundTrip, {.blockBytes = kBlock, .memoryBytes = memory}), line, 6000);
  EXPECT_LE(uint64_t{moved.largestInFlight} * kBlock, memory);
  // 2 x 50 ms + 4 ms at 12.5 MB/s: 27 blocks.
  EXPECT_GE(moved.finalBlocks, 25u);
  EXPECT_LE(moved.finalBlocks, 29u);
  EXPECT_GE(moved.lastTenthBytesPerSecond, 0.95 * line.slowerBytesPerSecond);
}

// Serial, infrared and Bluetooth: one block, however fast the answers come.
TEST(TransferWindow, OneBlockStaysOne) {
  const Line fast{microseconds(0), 10 * kGigabit};
  const Moved moved = Move(TransferWindow::OneBlock(), fast, 500);
  EXPECT_EQ(moved.largestInFlight, 1u);
  EXPECT_EQ(moved.finalBlocks, 1u);
}

}  // namespace
}  // namespace qdx
