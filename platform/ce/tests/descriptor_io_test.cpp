/*
 * Drives the descriptor read and write helpers over real socket pairs and pipes and checks the
 * status, count and error they return. In most tests a second thread plays the peer, reading
 * slowly, writing in drips or sitting blocked while signals arrive. Each test owns both ends
 * through a Pair, and closing the writer is what gives a reader its end of stream. Where a reader
 * runs until that end, the writer has to be closed before the reader is joined.
 */
#include "ce/descriptor_io.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ce/unique_fd.h"

namespace {

using ce::IoLimit;
using ce::IoStatus;
using ce::UniqueFd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Owns both ends of one channel. Either can be closed early with reset(), and whatever is left
// closes with the Pair.
struct Pair {
  UniqueFd writer, reader;
};

// A stream socket pair with small kernel buffers, so that a large write fills them at once.
Pair SmallSocketPair() {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // Linux doubles the size asked for and keeps to a minimum, so the tests rely on the buffers
  // being small beside their data, not on an exact capacity.
  int small = 4096;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Pair PipePair() {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // pipe2 puts the read end first, so the two are swapped to fit Pair's order.
  return {UniqueFd(fds[1]), UniqueFd(fds[0])};
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The i / 251 term keeps the bytes from repeating every 256: index 0 gives 0, but index 256
  // gives 1792 + 1, which is 1 as a byte. A block lost or shifted by 256 bytes thus shows in the
  // comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Reads everything until end of stream in small pieces with pauses, so the writer sees short
// writes and full buffers again and again.
std::vector<uint8_t> ReadSlowly(int fd) {
  std::vector<uint8_t> got;
  uint8_t piece[1500];
  for (int round = 0;; ++round) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the stream. An error stops the loop too, and the caller's comparison then
    // fails on the missing bytes.
    if (n <= 0) break;
    got.insert(got.end(), piece, piece + n);
    // At 1,500 bytes a read, 600,000 bytes take at least 400 reads, so the pauses come at least
    // seven times.
    if (round % 64 == 0) std::this_thread::sleep_for(1ms);
  }
  return got;
}

TEST(DescriptorIo, WholeBuffersReachASlowReaderOnSocketsAndPipes) {
  const std::vector<uint8_t> data = Pattern(600 * 1000);
  for (bool socket : {true, false}) {
    for (bool gathered : {false, true}) {
      SCOPED_TRACE(std::string(socket ? "socket" : "pipe") + (gathered ? ", gathered" : ""));
      Pair pair = socket ? SmallSocketPair() : PipePair();
      std::vector<uint8_t> got;
      // The reader has to run before the write starts: the data is larger than the buffers, so a
      // write with nobody reading would block.
      std::thread reader([&] { got = ReadSlowly(pair.reader.get()); });
      ce::IoResult result;
      if (gathered) {
        // Uneven pieces with an empty one between, as a frame header and its body.
        iovec parts[4] = {{const_cast<uint8_t*>(data.data()), 4},
                          {nullptr, 0},
                          {const_cast<uint8_t*>(data.data()) + 4, 99'996},
                          {const_cast<uint8_t*>(data.data()) + 100'000, data.size() - 100'000}};
        // The pieces add up to 4 + 99,996 + 500,000 = 600,000 bytes, so the count must match the
        // whole buffer in spite of the empty piece.
        result = ce::WriteAllGathered(pair.writer.get(), parts);
      } else {
        result = ce::WriteAll(pair.writer.get(), data, IoLimit::Within(20s));
      }
      // ReadSlowly returns only at end of stream, so joining before this close would hang.
      pair.writer.reset();
      reader.join();
      EXPECT_EQ(result.status, IoStatus::kDone);
      EXPECT_EQ(result.count, data.size());
      EXPECT_TRUE(got == data) << "got " << got.size() << " bytes";
    }
  }
}

TEST(DescriptorIo, MorePiecesThanOneCallCarriesAllArrive) {
  // 3,000 one-byte pieces need at least three calls: 1,024 + 1,024 + 952.
  const std::vector<uint8_t> data = Pattern(3000);
  for (bool socket : {true, false}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    Pair pair = socket ? SmallSocketPair() : PipePair();
    std::vector<uint8_t> got;
    std::thread reader([&] { got = ReadSlowly(pair.reader.get()); });
    std::vector<iovec> parts;  // one byte each: beyond IOV_MAX (1024)
    // The loop takes each byte by reference so that the iovec points into data; a copy would be
    // gone before the write.
    for (const uint8_t& byte : data) parts.push_back({const_cast<uint8_t*>(&byte), 1});
    ce::IoResult result = ce::WriteAllGathered(pair.writer.get(), parts);
    pair.writer.reset();
    reader.join();
    EXPECT_EQ(result.status, IoStatus::kDone) << result.error;
    EXPECT_TRUE(got == data) << "got " << got.size() << " bytes";
  }
}

TEST(DescriptorIo, ReadExactGathersPiecesAndReportsAnEarlyEnd) {
  Pair pair = SmallSocketPair();
  std::thread writer([&] {
    for (char c : std::string("abcdefg")) {
      ASSERT_EQ(write(pair.writer.get(), &c, 1), 1);
      std::this_thread::sleep_for(2ms);
    }
    pair.writer.reset();
  });
  uint8_t first[4];
  // The length comes from the array. The bytes arrive one at a time, 2 ms apart, so one read is
  // not expected to bring all four.
  ce::IoResult whole = ce::ReadExact(pair.reader.get(), first);
  EXPECT_TRUE(whole.done());
  EXPECT_EQ(std::string(first, first + 4), "abcd");
  uint8_t rest[10];
  ce::IoResult early = ce::ReadExact(pair.reader.get(), rest, IoLimit::Within(10s));
  writer.join();
  EXPECT_EQ(early.status, IoStatus::kClosed);
  // Four of the seven bytes went to the first call. The other three are counted and stored
  // although ten were asked for.
  EXPECT_EQ(early.count, 3u);
  EXPECT_EQ(std::string(rest, rest + 3), "efg");
}

TEST(DescriptorIo, WritingToAPeerThatHasGoneIsClosedNotSigpipe) {
  // The result must be the same with and without a limit.
  for (bool bounded : {false, true}) {
    Pair pair = SmallSocketPair();
    pair.reader.reset();
    const std::vector<uint8_t> data = Pattern(100);
    // Without MSG_NOSIGNAL this process would die here.
    ce::IoResult result = ce::WriteAll(pair.writer.get(), data, bounded ? IoLimit::Within(1s) : IoLimit::None());
    EXPECT_EQ(result.status, IoStatus::kClosed) << "bounded " << bounded;
    EXPECT_EQ(result.error, EPIPE);
  }
}

TEST(DescriptorIo, LimitsEndWaitsOnAPeerThatStopsReading) {
  Pair pair = SmallSocketPair();
  // One MiB is far more than the buffers hold and nobody reads, so the write has to stop part way,
  // with some bytes counted but not all.
  const std::vector<uint8_t> data = Pattern(1 << 20);
  auto started = Clock::now();
  ce::IoResult sent = ce::WriteAll(pair.writer.get(), data, IoLimit::Within(150ms));
  auto took = Clock::now() - started;
  EXPECT_EQ(sent.status, IoStatus::kTimedOut);
  EXPECT_GT(sent.count, 0u);
  EXPECT_LT(sent.count, data.size());
  EXPECT_GE(took, 150ms);
  EXPECT_LT(took, 3s);

  // The socket's own send timeout, with no limit of ours: ends as timed out, not as a wait.
  timeval stall{0, 100'000};
  // The buffer is still full from the write above, so the next one can only wait, here for the
  // 100,000 microseconds set on the socket.
  ASSERT_EQ(setsockopt(pair.writer.get(), SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall), 0);
  ce::IoResult stalled = ce::WriteAll(pair.writer.get(), data);
  EXPECT_EQ(stalled.status, IoStatus::kTimedOut);
  EXPECT_EQ(stalled.error, EAGAIN);

  uint8_t none[1];
  started = Clock::now();
  // Either end of a socket pair can be read. Nothing was sent towards this one, so the read waits
  // out its limit.
  ce::IoResult silent = ce::ReadExact(pair.writer.get(), none, IoLimit::Within(100ms));
  EXPECT_EQ(silent.status, IoStatus::kTimedOut);
  EXPECT_GE(Clock::now() - started, 100ms);
}

TEST(DescriptorIo, EachWaitBoundsTheGapsNotTheWhole) {
  Pair pair = SmallSocketPair();
  std::thread writer([&] {
    for (char c : std::string("xyz")) {
      std::this_thread::sleep_for(100ms);
      ASSERT_EQ(write(pair.writer.get(), &c, 1), 1);
    }
  });
  uint8_t got[4];
  // The clock starts after the thread does, so part of the first pause may already be over. Three
  // pauses of 100 ms are therefore checked against 250 ms, not 300.
  auto started = Clock::now();
  ce::IoResult first = ce::ReadExact(pair.reader.get(), std::span(got, 3), IoLimit::EachWait(1s));
  EXPECT_TRUE(first.done());
  EXPECT_GE(Clock::now() - started, 250ms);  // longer than one wait would have been allowed...
  // The writer sends nothing after its third byte, but its end stays open, so this is a timeout
  // and not a closed stream.
  ce::IoResult last = ce::ReadExact(pair.reader.get(), std::span(got + 3, 1), IoLimit::EachWait(100ms));
  EXPECT_EQ(last.status, IoStatus::kTimedOut);  // ...but a gap longer than a wait ends it
  writer.join();
}

// Atomic because the handler adds to it on the signalled thread while the test thread reads it.
std::atomic<int> g_interruptions{0};
void CountInterruption(int) { g_interruptions.fetch_add(1); }

// Signals land on a thread blocked in write or read; the calls carry on to the end.
TEST(DescriptorIo, SignalsWithoutRestartDoNotEndTheCalls) {
  struct sigaction action{}, previous{};
  action.sa_handler = CountInterruption;  // no SA_RESTART: blocked calls fail with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  Pair pair = SmallSocketPair();
  const std::vector<uint8_t> data = Pattern(256 * 1000);
  ce::IoResult wrote;
  std::atomic<bool> writing{false};
  std::thread writer([&] {
    writing = true;
    wrote = ce::WriteAll(pair.writer.get(), data);
  });
  while (!writing) std::this_thread::yield();
  // Nobody reads yet and 256,000 bytes do not fit the buffers, so the signals find the writer
  // blocked. The reader starts only after the last of them.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(20ms);
    pthread_kill(writer.native_handle(), SIGUSR1);
  }
  std::vector<uint8_t> got(data.size());
  ce::IoResult readBack;
  std::thread reader([&] {
    readBack = ce::ReadExact(pair.reader.get(), got);
  });
  writer.join();
  pair.writer.reset();  // a writer that gave up early must not leave the reader waiting
  reader.join();
  EXPECT_TRUE(wrote.done()) << "error " << wrote.error;
  EXPECT_TRUE(readBack.done());
  EXPECT_TRUE(got == data);

  // A reader blocked with nothing to read, interrupted, then given its bytes.
  Pair quiet = SmallSocketPair();
  // Reuses the start of got, which is possible only because the comparison with data is already
  // done.
  std::thread blocked([&] { readBack = ce::ReadExact(quiet.reader.get(), std::span(got.data(), 2)); });
  std::this_thread::sleep_for(30ms);
  pthread_kill(blocked.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(30ms);
  ASSERT_EQ(write(quiet.writer.get(), "ok", 2), 2);
  blocked.join();
  EXPECT_TRUE(readBack.done()) << "error " << readBack.error;
  // Five signals hit the writer and one the blocked reader.
  EXPECT_GE(g_interruptions.load(), 6);
  // Comes after both threads are joined, since the default action of SIGUSR1 ends the process.
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(DescriptorIo, RetryOnInterruptRepeatsOnlyEintr) {
  int calls = 0;
  auto interruptedTwice = [&]() -> int {
    ++calls;
    // Calls 1 and 2 fail with EINTR and call 3 with EBADF. Stopping too early would leave calls at
    // 1 or 2, and retrying on other errors would never end.
    errno = calls < 3 ? EINTR : EBADF;
    return -1;
  };
  EXPECT_EQ(ce::RetryOnInterrupt(interruptedTwice), -1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
