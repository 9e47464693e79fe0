// Load on the answering side: 100,000 mixed requests on one connection and 1,000 connections in
// a row. Descriptors must come back to their count and resident memory must not grow beyond a
// bound; the figures are printed.
#include <cstdio>

#include "exchange_session.h"
#include "process_usage.h"

namespace reliability {
namespace {

using qdx::testing::ReadBE;

// Resident memory may move by allocator pages and, under the sanitizers, by their bookkeeping;
// a leak per request or per connection would pass this by far.
constexpr size_t kResidentGrowthBoundKiB = 16 * 1024;

void Report(const char* what, size_t fdBefore, size_t fdAfter, size_t kibBefore, size_t kibAfter) {
  std::printf("[soak] %s: descriptors %zu -> %zu, resident %zu KiB -> %zu KiB (%+ld KiB)\n", what,
              fdBefore, fdAfter, kibBefore, kibAfter,
              static_cast<long>(kibAfter) - static_cast<long>(kibBefore));
  std::fflush(stdout);
}

class ReliabilitySoak : public ExchangeSessions {};

TEST_F(ReliabilitySoak, HundredThousandMixedRequestsOnOneConnection) {
  dir_.Write("soak/a.txt", std::string(4000, 'a'));
  ExpectHealthySession();
  const size_t fdBefore = OpenDescriptorCount();
  const size_t kibBefore = ResidentKiB();
  Begin();
  constexpr int kRequests = 100000;
  uint32_t handle = 0xFFFFFFFF;
  int failures = 0;
  for (int i = 0; i < kRequests; ++i) {
    Bytes a;
    switch (i % 10) {
      case 0:
        a = Exchange(Payload("OpenFile").Text("\\soak\\a.txt"));
        handle = a.size() == 8 && ReadBE(a, 0) == 1 ? ReadBE(a, 4) : 0xFFFFFFFF;
        break;
      case 1: a = Exchange(Payload("ReadFile").Number(handle).Number(512)); break;
      case 2: a = Exchange(Payload("SeekFile").Number(handle).Number(static_cast<uint32_t>(i % 4000))); break;
      case 3: a = Exchange(Payload("WriteFile").Number(handle).Number(4).Raw("soak")); break;
      case 4: a = Exchange(Payload("LengthFile").Number(handle)); break;
      case 5: a = Exchange(Payload("CloseFile").Number(handle)); break;
      case 6: {
        a = Exchange(Payload("FindFirstFile").Text("\\soak\\*.txt"));
        if (a.size() == 260 && ReadBE(a, 0) == 1) Exchange(Payload("FindClose").Number(ReadBE(a, 4)));
        break;
      }
      case 7: a = Exchange(Payload("GetServerVersion")); break;
      case 8: a = Exchange(Payload("ExistFile").Text("\\soak\\missing.txt")); break;
      case 9: a = Exchange(Payload("GetFreeSpace").Text("\\")); break;
    }
    const bool expectZero = i % 10 == 8;
    if (a.size() < 4 || ReadBE(a, 0) != (expectZero ? 0u : 1u)) ++failures;
    if (failures > 0) break;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(instance_->server.objects.count(), 0u);
  EXPECT_EQ(Exchange(Payload("Disconnect")), (Bytes{1, 0, 0, 0}));
  ASSERT_TRUE(End());
  const size_t fdAfter = OpenDescriptorCount();
  const size_t kibAfter = ResidentKiB();
  Report("100000 requests on one connection", fdBefore, fdAfter, kibBefore, kibAfter);
  RecordProperty("resident_growth_kib", std::to_string(static_cast<long>(kibAfter) - static_cast<long>(kibBefore)));
  EXPECT_EQ(fdAfter, fdBefore);
  EXPECT_LT(kibAfter, kibBefore + kResidentGrowthBoundKiB);
}

TEST_F(ReliabilitySoak, ThousandConnectionsInARow) {
  ExpectHealthySession();
  const size_t fdBefore = OpenDescriptorCount();
  const size_t kibBefore = ResidentKiB();
  for (int i = 0; i < 1000; ++i) {
    Begin();
    Bytes open = Exchange(Payload("OpenFile").Text("\\data.txt"));
    ASSERT_EQ(ReadBE(open, 0), 1u) << "connection " << i;
    if (i % 2 == 0) {
      ASSERT_EQ(Exchange(Payload("Disconnect")), (Bytes{1, 0, 0, 0})) << "connection " << i;
    }
    // Every other peer just hangs up with its file still open.
    ASSERT_TRUE(End()) << "connection " << i;
  }
  const size_t fdAfter = OpenDescriptorCount();
  const size_t kibAfter = ResidentKiB();
  Report("1000 connections", fdBefore, fdAfter, kibBefore, kibAfter);
  EXPECT_EQ(fdAfter, fdBefore);
  EXPECT_LT(kibAfter, kibBefore + kResidentGrowthBoundKiB);
  ExpectHealthySession();
}

}  // namespace
}  // namespace reliability
