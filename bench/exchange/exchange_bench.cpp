// Prints, from one run, the answering side's speed over loopback TCP against minimal raw-socket
// servers that send the same answer bytes:
//   (a) "GetServerVersion" round trips per second on one connection;
//   (b) "ReadFile" throughput of a large file in 50,000-byte blocks against a raw server that
//       does the same work (reads each block from the same file), beside a raw server that
//       reads no file and the raw one-way TCP stream as the physical limit.
// The machine is shared with other work whose bursts stall single exchanges for milliseconds,
// so each exchange is timed and a figure is taken from the median exchange time (the best of
// several rounds); the one-way stream figure is the best total of several rounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ce/temp_dir.h"
#include "library_instance.h"
#include "tcp_transport.h"
#include "exchange/wire.h"
#include "../common/loopback.h"
#include "../common/bench_options.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlock = 50000;
constexpr size_t kFileSize = 50000ull * 1000;  // 50 MB, 1000 blocks
constexpr int kPingCount = 20000;
constexpr int kRounds = 5;

using namespace bench_loopback;

// A request frame: length word, name, zero, then big-endian numbers.
std::vector<uint8_t> Frame(const char* name, std::initializer_list<uint32_t> numbers,
                           const std::string& text = "") {
  std::vector<uint8_t> payload(name, name + std::strlen(name) + 1);
  if (!text.empty()) payload.insert(payload.end(), text.c_str(), text.c_str() + text.size() + 1);
  for (uint32_t n : numbers) {
    uint8_t b[4];
    qdx::PutBE32(b, n);
    payload.insert(payload.end(), b, b + 4);
  }
  std::vector<uint8_t> frame(4 + payload.size());
  qdx::PutBE32(frame.data(), static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  return frame;
}

// One answer into `buffer`; its payload length.
uint32_t ReadAnswer(int fd, std::vector<uint8_t>& buffer) {
  uint8_t word[4];
  if (!ReadAll(fd, word, 4)) return 0;
  uint32_t n = qdx::GetBE32(word);
  if (n > buffer.size() || !ReadAll(fd, buffer.data(), n)) return 0;
  return n;
}

// The library answering on a thread; `drive` runs the peer's side on the accepted socket.
double WithLibrary(const std::function<double(int)>& drive) {
  qdx::HostCallbacks callbacks;
  auto instance = std::make_unique<qdx::LibraryInstance>(callbacks);
  Listener listener;
  instance->SetPortNum(QDX_TRANSPORT_TCP, listener.port);
  static_cast<qdx::TcpTransport*>(instance->OfKind(2))->SetAddress("127.0.0.1");
  instance->SetConnectTimeout(60000);
  auto served = std::async(std::launch::async, [&] { return instance->ServerQDX(); });
  ce::UniqueFd peer = listener.Accept();
  double figure = drive(peer.get());
  std::vector<uint8_t> bye = Frame("Disconnect", {});
  WriteAll(peer.get(), bye.data(), bye.size());
  std::vector<uint8_t> answer(16);
  ReadAnswer(peer.get(), answer);
  served.get();
  peer.reset();
  return figure;
}

// A raw server on a thread: reads each request frame whole and answers it in one send with
// the bytes `answer` gives (a fixed buffer, or the next block of a file).
using AnswerSource = std::function<const std::vector<uint8_t>&()>;

double WithRawServer(const AnswerSource& answer, const std::function<double(int)>& drive) {
  Listener listener;
  std::thread server([&] {
    ce::UniqueFd link = ConnectTo(listener.port);
    const int fd = link.get();
    std::vector<uint8_t> request(1 << 16);
    for (;;) {
      uint8_t word[4];
      if (!ReadAll(fd, word, 4)) break;
      uint32_t n = qdx::GetBE32(word);
      if (n > request.size() || !ReadAll(fd, request.data(), n)) break;
      const std::vector<uint8_t>& bytes = answer();
      if (!WriteAll(fd, bytes.data(), bytes.size())) break;
    }
  });
  ce::UniqueFd peer = listener.Accept();
  double figure = drive(peer.get());
  peer.reset();
  server.join();
  return figure;
}

// Seconds of the median of `times`.
double Median(std::vector<double>& times) {
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// Exchanges per second at the median exchange time.
double PingRate(int peer) {
  std::vector<uint8_t> request = Frame("GetServerVersion", {});
  std::vector<uint8_t> answer(64);
  std::vector<double> times(kPingCount);
  for (int i = 0; i < kPingCount; ++i) {
    auto start = Clock::now();
    if (!WriteAll(peer, request.data(), request.size()) || ReadAnswer(peer, answer) != 8) {
      std::fprintf(stderr, "bench_exchange: ping exchange failed\n");
      std::exit(1);
    }
    times[static_cast<size_t>(i)] = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return 1.0 / Median(times);
}

// Reads the whole file block by block with "ReadFile" on `handle`; MB/s at the median block
// time.
double ReadRate(int peer, uint32_t handle) {
  std::vector<uint8_t> request = Frame("ReadFile", {handle, kBlock});
  std::vector<uint8_t> answer(kBlock + 8);
  std::vector<double> times(kFileSize / kBlock);
  for (size_t block = 0; block < times.size(); ++block) {
    auto start = Clock::now();
    if (!WriteAll(peer, request.data(), request.size()) || ReadAnswer(peer, answer) != kBlock + 8 ||
        qdx::GetBE32(answer.data() + 4) != kBlock) {
      std::fprintf(stderr, "bench_exchange: ReadFile exchange failed\n");
      std::exit(1);
    }
    times[block] = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return kBlock / 1e6 / Median(times);
}

double StreamRate() {
  Listener listener;
  std::thread sender([&] {
    ce::UniqueFd link = ConnectTo(listener.port);
    std::vector<uint8_t> block(kBlock, 's');
    for (size_t i = 0; i < kFileSize / kBlock; ++i) WriteAll(link.get(), block.data(), block.size());
  });
  ce::UniqueFd peer = listener.Accept();
  std::vector<uint8_t> buffer(1 << 20);
  size_t total = 0;
  auto start = Clock::now();
  for (ssize_t n; (n = recv(peer.get(), buffer.data(), buffer.size(), 0)) > 0;) total += static_cast<size_t>(n);
  double rate = static_cast<double>(total) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count();
  peer.reset();
  sender.join();
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  static const char* kUsage =
      "usage: bench_exchange\n"
      "\n"
      "Measures the exchange library's answering side over loopback TCP against raw sockets\n"
      "carrying the same frames; no options.\n";
  bench_options::OptionReader reader;
  if (std::optional<int> exit = bench_options::Read("bench_exchange", kUsage, reader, argc, argv)) return *exit;
  ce::testing::TempDir dir;
  setenv("CE_ROOT", dir.path().c_str(), 1);
  {
    std::ofstream out(dir / "big.bin", std::ios::binary);
    std::vector<char> block(kBlock, 'b');
    for (size_t i = 0; i < kFileSize / kBlock; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }

  double libPing = 0, rawPing = 0, libRead = 0, rawRead = 0, rawFileRead = 0, stream = 0;
  std::vector<uint8_t> versionAnswer = {0, 0, 0, 8, 0, 0, 0, 1, 0, 1, 0, 7};
  std::vector<uint8_t> readAnswer(4 + 8 + kBlock, 'b');
  qdx::PutBE32(readAnswer.data(), 8 + kBlock);
  qdx::PutBE32(readAnswer.data() + 4, 1);
  qdx::PutBE32(readAnswer.data() + 8, kBlock);

  AnswerSource fixedVersion = [&]() -> const std::vector<uint8_t>& { return versionAnswer; };
  AnswerSource fixedRead = [&]() -> const std::vector<uint8_t>& { return readAnswer; };
  // The same answers as the library's, read from the same file block after block.
  std::vector<uint8_t> fileAnswer = readAnswer;
  ce::UniqueFd owner(open((dir / "big.bin").c_str(), O_RDONLY | O_CLOEXEC));
  const int file = owner.get();
  off_t offset = 0;
  AnswerSource fileRead = [&]() -> const std::vector<uint8_t>& {
    if (pread(file, fileAnswer.data() + 12, kBlock, offset) != static_cast<ssize_t>(kBlock)) {
      std::fprintf(stderr, "bench_exchange: reading the file failed\n");
      std::exit(1);
    }
    offset = static_cast<off_t>((static_cast<size_t>(offset) + kBlock) % kFileSize);
    return fileAnswer;
  };

  for (int round = 0; round < kRounds; ++round) {
    libPing = std::max(libPing, WithLibrary(PingRate));
    rawPing = std::max(rawPing, WithRawServer(fixedVersion, PingRate));
    libRead = std::max(libRead, WithLibrary([](int peer) {
      std::vector<uint8_t> open = Frame("OpenFile", {}, "\\big.bin");
      std::vector<uint8_t> answer(64);
      WriteAll(peer, open.data(), open.size());
      if (ReadAnswer(peer, answer) != 8 || qdx::GetBE32(answer.data()) != 1) {
        std::fprintf(stderr, "bench_exchange: OpenFile failed\n");
        std::exit(1);
      }
      return ReadRate(peer, qdx::GetBE32(answer.data() + 4));
    }));
    rawRead = std::max(rawRead, WithRawServer(fixedRead, [](int peer) { return ReadRate(peer, 3); }));
    rawFileRead =
        std::max(rawFileRead, WithRawServer(fileRead, [](int peer) { return ReadRate(peer, 3); }));
    stream = std::max(stream, StreamRate());
  }

  std::printf("GetServerVersion round trips: library %.0f/s, raw sockets %.0f/s, ratio %.2f "
              "(goal >= 0.80)\n", libPing, rawPing, libPing / rawPing);
  std::printf("ReadFile, 50,000-byte blocks: library %.0f MB/s, raw server reading the same "
              "blocks from the same file into the same frames %.0f MB/s, ratio %.2f (goal >= 0.70)\n",
              libRead, rawFileRead, libRead / rawFileRead);
  std::printf("  beside it: a raw server that sends one prepared answer and reads no file %.0f MB/s "
              "(library ratio %.2f); raw one-way TCP stream %.0f MB/s\n",
              rawRead, libRead / rawRead, stream);
  return 0;
}
