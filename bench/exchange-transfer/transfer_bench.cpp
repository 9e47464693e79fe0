// bench_exchange_transfer: WriteFileToTerminal and ReadFileFromTerminal moving a file of 50 MB
// (a) over loopback, against the stop-and-wait transfer of before (one client call per block,
//     built from the same library's client functions) and against a raw client exchanging the
//     same frames one at a time with the same local file work, and
// (b) through the link relay at several round trips and rates, against a plain TCP stream of
//     the same bytes through the same relay.
// Each figure is the best of several rounds (the machine is shared), the contenders taking turns
// within a round. All against the same minimal answering side, which reads one request at a
// time.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ce/temp_dir.h"
#include "client.h"
#include "library_instance.h"
#include "local_file.h"
#include "ce/link_relay.h"
#include "tcp_transport.h"
#include "transfer_common.h"
#include "../common/bench_options.h"

namespace {

using namespace bench_loopback;
using namespace transfer_bench;

constexpr const char* kUsage =
    "usage: bench_exchange_transfer [--megabytes N] [--rounds N] [--rtt MS,...] [--rate MBIT,...]\n"
    "                               [--window BYTES] [--no-loopback] [--no-relay]\n"
    "\n"
    "Moves a file (default 50 MB) with WriteFileToTerminal and ReadFileFromTerminal: over\n"
    "loopback beside the stop-and-wait transfer of before and a raw stop-and-wait client of the\n"
    "same frames; then through the link relay at each round trip (default 0,1,10,50 ms) and\n"
    "rate (default 100,1000 Mbit/s) beside a plain TCP stream of the same bytes through the same\n"
    "relay. Each figure is the best of --rounds (default 3). Prints MB/s and ratios. --window\n"
    "sets the library's memory setting, the most bytes in flight (default 67108864).\n";

struct Options {
  uint32_t fileSize = 50000000;
  int rounds = 3;
  std::vector<double> roundTrips = {0, 1, 10, 50};
  std::vector<double> rates = {100, 1000};
  uint32_t windowBytes = qdx::kDefaultWindowBytes;
  bool loopback = true;
  bool relay = true;
};

// Runs `client` against a fresh answering side on `listener`, reached through `port`.
double Timed(const Listener& listener, uint16_t port, uint32_t fileSize,
             const std::function<bool(uint16_t port)>& client) {
  std::thread peer([&] { ServePeer(listener.Accept(), fileSize); });
  auto start = Clock::now();
  bool ok = client(port);
  double seconds = SecondsSince(start);
  peer.join();
  return ok ? seconds : -1;
}

// The library's one instance, made once as when the library is loaded: its message buffers are
// megabytes of fresh zeroed memory, whose first touch costs tens of milliseconds here.
qdx::LibraryInstance& Library() {
  static qdx::HostCallbacks callbacks;
  static qdx::LibraryInstance instance(callbacks);
  return instance;
}

// The library's transfer; `windowBytes` 0 moves one block at a time.
bool LibraryTransfer(uint16_t port, bool put, uint32_t windowBytes) {
  qdx::LibraryInstance& instance = Library();
  instance.transferWindowBytes = windowBytes;
  instance.SetPortNum(QDX_TRANSPORT_TCP, port);
  static_cast<qdx::TcpTransport*>(instance.OfKind(2))->SetAddress("127.0.0.1");
  instance.SetConnectTimeout(60000);
  if (instance.ClientConnect() != 1 || instance.WaitConnect(10000) != 1) return false;
  qdx::Client client(instance);
  int32_t ok = put ? client.WriteFileToTerminal("\\source.bin", "\\copy.bin")
                   : client.ReadFileFromTerminal("\\copy.bin", "\\fetched.bin");
  instance.ClientDisconnect();
  return ok == 1;
}

// The whole-file transfer as it was before the window: one client call per block, each waiting
// for its answer, the local file emptied and written in place.
bool StopAndWaitTransfer(uint16_t port, bool put, uint32_t fileSize) {
  qdx::LibraryInstance& instance = Library();
  instance.SetPortNum(QDX_TRANSPORT_TCP, port);
  static_cast<qdx::TcpTransport*>(instance.OfKind(2))->SetAddress("127.0.0.1");
  instance.SetConnectTimeout(60000);
  if (instance.ClientConnect() != 1 || instance.WaitConnect(10000) != 1) return false;
  qdx::Client client(instance);
  std::vector<uint8_t> buffer(qdx::kTransferBufferSize);
  qdx::LocalFile local;
  int32_t handle = 0;
  uint32_t size = fileSize;
  uint64_t localSize = 0;
  bool ok = put ? local.OpenExisting("\\source.bin") && client.CreateFile("\\copy.bin") == 1 &&
                      client.OpenFile("\\copy.bin", &handle) == 1 && local.Size(&localSize) &&
                      localSize == fileSize
                : client.OpenFile("\\copy.bin", &handle) == 1 &&
                      client.LengthFile(handle, &size) == 1 && local.CreateAlways("\\fetched.bin");
  for (uint32_t done = 0; ok && done < size; done += kBlock) {
    uint32_t count = std::min(kBlock, size - done);
    uint32_t received = 0;
    ok = put ? local.ReadExact(buffer.data(), count) &&
                   client.WriteFile(handle, buffer.data(), count) == 1
             : client.ReadFile(handle, buffer.data(), count, &received) == 1 && received == count &&
                   local.WriteAll(buffer.data(), count);
  }
  ok = ok && local.Close();
  client.CloseFile(handle);
  instance.ClientDisconnect();
  return ok;
}

// The frames of a transfer sent one at a time by a raw client, reading the source or writing
// the target as the library does.
bool RawTransfer(uint16_t port, bool put, uint32_t fileSize) {
  ce::UniqueFd link = ConnectTo(port);
  if (!link) return false;
  const int fd = link.get();
  std::string path = std::string(getenv("CE_ROOT")) + (put ? "/source.bin" : "/raw-fetched.bin");
  ce::UniqueFd owner(put ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                         : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!owner) return false;
  const int file = owner.get();
  std::vector<uint8_t> frame(4 + 32 + kBlock, 0x33);
  std::vector<uint8_t> answer(8 + kBlock);
  const char* name = put ? "WriteFile" : "ReadFile";
  size_t nameLength = std::strlen(name) + 1;
  bool ok = true;
  for (uint32_t done = 0; ok && done < fileSize; done += kBlock) {
    uint32_t count = std::min(kBlock, fileSize - done);
    size_t payload = nameLength + 8 + (put ? count : 0);
    qdx::PutBE32(frame.data(), static_cast<uint32_t>(payload));
    std::memcpy(frame.data() + 4, name, nameLength);
    qdx::PutBE32(frame.data() + 4 + nameLength, 5);
    qdx::PutBE32(frame.data() + 4 + nameLength + 4, count);
    uint8_t word[4];
    if (put) ok = read(file, frame.data() + 4 + nameLength + 8, count) == static_cast<ssize_t>(count);
    // Length word and payload as two writes, as the protocol sends them.
    ok = ok && WriteAll(fd, frame.data(), 4) && WriteAll(fd, frame.data() + 4, payload) &&
         ReadAll(fd, word, 4) && ReadAll(fd, answer.data(), qdx::GetBE32(word));
    if (ok && !put) ok = write(file, answer.data() + 8, count) == static_cast<ssize_t>(count);
  }
  return ok;
}

double MBps(uint32_t size, double seconds) { return seconds > 0 ? size / seconds / 1e6 : 0; }

bool Loopback(const Options& o) {
  Listener listener;
  double window[2] = {-1, -1}, single[2] = {-1, -1}, raw[2] = {-1, -1};
  for (int round = 0; round < o.rounds; ++round) {
    for (int put = 1; put >= 0; --put) {
      auto library = [&](uint32_t bytes) {
        return Timed(listener, listener.port, o.fileSize,
                     [&](uint16_t p) { return LibraryTransfer(p, put == 1, bytes); });
      };
      Keep(library(o.windowBytes), &window[put]);
      Keep(Timed(listener, listener.port, o.fileSize,
                 [&](uint16_t p) { return StopAndWaitTransfer(p, put == 1, o.fileSize); }),
           &single[put]);
      Keep(Timed(listener, listener.port, o.fileSize,
                 [&](uint16_t p) { return RawTransfer(p, put == 1, o.fileSize); }),
           &raw[put]);
    }
  }
  for (double s : {window[0], window[1], single[0], single[1], raw[0], raw[1]}) {
    if (s < 0) return false;
  }
  std::printf("%.0f MB over loopback, no relay (best of %d):\n", o.fileSize / 1e6, o.rounds);
  for (int put = 1; put >= 0; --put) {
    std::printf("  %-20s window %7.1f MB/s | stop-and-wait as before %7.1f MB/s, ratio %.2f (bar 0.95)"
                " | raw stop-and-wait with the file %7.1f MB/s, ratio %.2f (bar 0.70)\n",
                put ? "WriteFileToTerminal" : "ReadFileFromTerminal", MBps(o.fileSize, window[put]),
                MBps(o.fileSize, single[put]), single[put] / window[put], MBps(o.fileSize, raw[put]),
                raw[put] / window[put]);
  }
  return true;
}

bool ThroughRelay(const Options& o) {
  std::printf("%.0f MB through the link relay, against a plain TCP stream through the same relay"
              " (best of %d):\n", o.fileSize / 1e6, o.rounds);
  for (double rate : o.rates) {
    for (double rtt : o.roundTrips) {
      Listener listener;
      link_relay::LinkRelay relay(link_relay::LinkShape::FromRoundTrip(rtt, rate), "127.0.0.1",
                                  listener.port);
      std::string error;
      if (!relay.Start(&error)) {
        std::fprintf(stderr, "bench_exchange_transfer: %s\n", error.c_str());
        return false;
      }
      double stream = -1, put = -1, get = -1;
      for (int round = 0; round < o.rounds; ++round) {
        Keep(StreamSeconds(listener, relay.port(), o.fileSize), &stream);
        Keep(Timed(listener, relay.port(), o.fileSize,
                   [&](uint16_t p) { return LibraryTransfer(p, true, o.windowBytes); }),
             &put);
        Keep(Timed(listener, relay.port(), o.fileSize,
                   [&](uint16_t p) { return LibraryTransfer(p, false, o.windowBytes); }),
             &get);
      }
      if (stream < 0 || put < 0 || get < 0) return false;
      std::printf("  %5.0f Mbit/s %3.0f ms: stream %6.1f MB/s | put %6.1f MB/s, ratio %.2f |"
                  " get %6.1f MB/s, ratio %.2f\n",
                  rate, rtt, MBps(o.fileSize, stream), MBps(o.fileSize, put), stream / put,
                  MBps(o.fileSize, get), stream / get);
      std::fflush(stdout);
    }
  }
  std::printf("  bars at 10 ms: 0.85 at 100 Mbit/s, 0.60 at 1000 Mbit/s\n");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  double megabytes = o.fileSize / 1e6;
  bool noLoopback = false, noRelay = false;
  bench_options::OptionReader reader;
  reader.Flag({"--no-loopback"}, &noLoopback)
      .Flag({"--no-relay"}, &noRelay)
      .Value({"--megabytes"}, bench_options::Number("--megabytes", 0.000001, 4000, &megabytes))
      .Value({"--window"}, bench_options::Count("--window", 0, 0xFFFFFFFFll, &o.windowBytes))
      .Value({"--rounds"}, bench_options::Count("--rounds", 1, 1000, &o.rounds))
      .Value({"--rtt"}, bench_options::List("--rtt", 0, 10000, &o.roundTrips))
      .Value({"--rate"}, bench_options::List("--rate", 0.001, 100000, &o.rates));
  if (std::optional<int> exit = bench_options::Read("bench_exchange_transfer", kUsage, reader, argc, argv)) return *exit;
  o.fileSize = static_cast<uint32_t>(megabytes * 1e6);
  o.loopback = !noLoopback;
  o.relay = !noRelay;
  ce::testing::TempDir root;
  setenv("CE_ROOT", root.path().string().c_str(), 1);
  {
    std::ofstream out(root / "source.bin", std::ios::binary);
    std::vector<char> block(kBlock, 0x11);
    for (uint32_t done = 0; done < o.fileSize; done += kBlock) {
      out.write(block.data(), std::min(kBlock, o.fileSize - done));
    }
  }
  Library();
  if ((o.loopback && !Loopback(o)) || (o.relay && !ThroughRelay(o))) {
    std::fprintf(stderr, "bench_exchange_transfer: a transfer failed\n");
    return 1;
  }
  return 0;
}
