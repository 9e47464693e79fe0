// Load on the answering side: 100,000 mixed requests on one connection and 1,000 connections in
// a row. Descriptors must come back to their count and resident memory must not grow beyond a
// bound; the figures are printed.
#include <cstdio>

#include "exchange_session.h"
#include "process_usage.h"

namespace reliability {
namespace {

using qdx::testing::ReadBE;

// Resident memory may move by allocator pages; a leak per request or per connection would pass
// this by far. AddressSanitizer keeps freed blocks and thread records in quarantine (about
// 12 MiB over the 1,000 connections), and LeakSanitizer checks that build for leaks anyway.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kResidentGrowthBoundKiB = 64 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kResidentGrowthBoundKiB = 64 * 1024;
#else
constexpr size_t kResidentGrowthBoundKiB = 16 * 1024;
#endif
#else
constexpr size_t kResidentGrowthBoundKiB = 16 * 1024;
#endif

void Report(const char* what, size_t fdBefore, size_t fdAfter, size_t kibBefore, size_t kibAfter) {
  std::printf("[soak] %s: descriptors %zu -> %zu, resident %zu KiB -> %zu KiB (%+ld KiB)\n", what,
              fdBefore, fdAfter, kibBefore, kibAfter,
              static_cast<long>(kibAfter) - static_cast<long>(kibBefore));
  std::fflush(stdout);
}

class ReliabilitySoak : public ExchangeSessions {};

// Frames are built before the figures are taken and patched in place, and answers land in one
// reused buffer: the test itself allocates nothing per request, so growth is the library's.
class SoakFrames {
 public:
  explicit SoakFrames(int peer) : peer_(peer) { answer_.reserve(4096); }

  // A request frame whose first number (a handle) is at a known place.
  static Bytes Frame(const Payload& p) {
    return qdx::testing::Concat({qdx::testing::BE(static_cast<uint32_t>(p.bytes.size())), p.bytes});
  }
  static void Patch(Bytes& frame, size_t nameLength, int index, uint32_t value) {
    size_t at = 4 + nameLength + 1 + 4 * static_cast<size_t>(index);
    for (int k = 0; k < 4; ++k) frame[at + k] = static_cast<uint8_t>(value >> (24 - 8 * k));
  }
  // Sends the frame and returns the answer (valid until the next call), empty if none came.
  const Bytes& Exchange(const Bytes& frame) {
    answer_.clear();
    if (!qdx::testing::WriteAll(peer_, frame.data(), frame.size()) ||
        !qdx::testing::ReceiveFrameFrom(peer_, &answer_)) {
      answer_.clear();
    }
    return answer_;
  }

 private:
  int peer_;
  Bytes answer_;
};

TEST_F(ReliabilitySoak, HundredThousandMixedRequestsOnOneConnection) {
  dir_.Write("soak/a.txt", std::string(4000, 'a'));
  ExpectHealthySession();
  Bytes open = SoakFrames::Frame(Payload("OpenFile").Text("\\soak\\a.txt"));
  Bytes read = SoakFrames::Frame(Payload("ReadFile").Number(0).Number(512));
  Bytes seek = SoakFrames::Frame(Payload("SeekFile").Number(0).Number(0));
  Bytes write = SoakFrames::Frame(Payload("WriteFile").Number(0).Number(4).Raw("soak"));
  Bytes length = SoakFrames::Frame(Payload("LengthFile").Number(0));
  Bytes close = SoakFrames::Frame(Payload("CloseFile").Number(0));
  Bytes findFirst = SoakFrames::Frame(Payload("FindFirstFile").Text("\\soak\\*.txt"));
  Bytes findClose = SoakFrames::Frame(Payload("FindClose").Number(0));
  Bytes version = SoakFrames::Frame(Payload("GetServerVersion"));
  Bytes exist = SoakFrames::Frame(Payload("ExistFile").Text("\\soak\\missing.txt"));
  Bytes freeSpace = SoakFrames::Frame(Payload("GetFreeSpace").Text("\\"));
  Bytes disconnect = SoakFrames::Frame(Payload("Disconnect"));

  const size_t fdBefore = OpenDescriptorCount();
  const size_t kibBefore = ResidentKiB();
  SoakFrames frames(Begin());
  constexpr int kRequests = 100000;
  int failures = 0;
  int i = 0;
  for (; i < kRequests && failures == 0; ++i) {
    const Bytes* a = nullptr;
    switch (i % 10) {
      case 0: {
        a = &frames.Exchange(open);
        uint32_t handle = a->size() == 8 ? ReadBE(*a, 4) : 0xFFFFFFFF;
        SoakFrames::Patch(read, sizeof "ReadFile" - 1, 0, handle);
        SoakFrames::Patch(seek, sizeof "SeekFile" - 1, 0, handle);
        SoakFrames::Patch(write, sizeof "WriteFile" - 1, 0, handle);
        SoakFrames::Patch(length, sizeof "LengthFile" - 1, 0, handle);
        SoakFrames::Patch(close, sizeof "CloseFile" - 1, 0, handle);
        break;
      }
      case 1: a = &frames.Exchange(read); break;
      case 2:
        SoakFrames::Patch(seek, sizeof "SeekFile" - 1, 1, static_cast<uint32_t>(i % 4000));
        a = &frames.Exchange(seek);
        break;
      case 3: a = &frames.Exchange(write); break;
      case 4: a = &frames.Exchange(length); break;
      case 5: a = &frames.Exchange(close); break;
      case 6: {
        a = &frames.Exchange(findFirst);
        if (a->size() == 260 && ReadBE(*a, 0) == 1) {
          SoakFrames::Patch(findClose, sizeof "FindClose" - 1, 0, ReadBE(*a, 4));
          a = &frames.Exchange(findClose);
        }
        break;
      }
      case 7: a = &frames.Exchange(version); break;
      case 8: a = &frames.Exchange(exist); break;
      case 9: a = &frames.Exchange(freeSpace); break;
    }
    const uint32_t expected = i % 10 == 8 ? 0u : 1u;  // the missing file does not exist
    if (a->size() < 4 || ReadBE(*a, 0) != expected) ++failures;
  }
  EXPECT_EQ(failures, 0) << "request " << i - 1 << " got a wrong answer";
  EXPECT_EQ(instance_->server.objects.count(), 0u);
  EXPECT_EQ(frames.Exchange(disconnect), (Bytes{1, 0, 0, 0}));
  ASSERT_TRUE(End());
  const size_t fdAfter = OpenDescriptorCount();
  const size_t kibAfter = ResidentKiB();
  Report("100000 requests on one connection", fdBefore, fdAfter, kibBefore, kibAfter);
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
