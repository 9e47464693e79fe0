// bench_exchange_serial [MEGABYTES]: a peer puts a file onto the terminal over the serial link
// (ServerQDX on one side of a pseudo-terminal pair, raw frames on the other) in 50,000-byte
// blocks, as a whole-file transfer does. Prints the exchange's rate, the rate of the same bytes
// copied raw through a fresh pair in the same run, their ratio, the bytes the protocol added,
// and both against the 11,520 B/s that 115200 baud 8N1 allows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ce/pty_pair.h"
#include "ce/serial_port.h"
#include "ce/temp_dir.h"
#include "library_instance.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
constexpr double kLineLimit = 11520.0;  // 115200 baud, 10 bits a byte
constexpr size_t kBlock = 50000;

struct CountingPeer {
  const ce::testing::PtyPair& pty;
  size_t sent = 0;
  size_t received = 0;

  void Put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  }
  Bytes Exchange(const Bytes& payload) {
    Bytes frame;
    Put32(frame, static_cast<uint32_t>(payload.size()));
    frame.insert(frame.end(), payload.begin(), payload.end());
    if (!pty.Write(frame.data(), frame.size())) Die("write failed");
    sent += frame.size();
    uint8_t word[4];
    if (!pty.Read(word, 4)) Die("no answer");
    uint32_t n = (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) | word[3];
    Bytes answer(n);
    if (!pty.Read(answer.data(), n)) Die("short answer");
    received += 4 + n;
    return answer;
  }
  static Bytes Request(const char* name) { return Bytes(name, name + std::strlen(name) + 1); }
  [[noreturn]] static void Die(const char* what) {
    std::fprintf(stderr, "bench_exchange_serial: %s\n", what);
    std::exit(1);
  }
};

// True once this process holds the device open (the library's Open has run): data sent
// before its purge would be dropped.
bool WaitForPort(const std::string& path) {
  for (int i = 0; i < 2500; ++i) {
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
      if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

double RawCopySeconds(size_t size) {
  ce::testing::PtyPair pty;
  int error = 0;
  auto port = ce::OpenSerialPort(pty.path(), &error);
  port->SetLine(ce::SerialLine{});
  port->SetTimeouts({3000, 25, 2000, 25, 2000});
  Bytes data(size, 'r');
  auto start = Clock::now();
  auto writer = std::async(std::launch::async, [&] { return pty.Write(data.data(), data.size()); });
  Bytes got(size);
  size_t have = 0;
  while (have < size) {
    size_t n = 0;
    uint32_t events = 0;
    port->SetEventMask(ce::kEventRxChar);
    port->WaitEvent(&events, -1);
    if (!port->Read(got.data() + have, size - have, &n)) break;
    have += n;
  }
  writer.get();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: bench_exchange_serial [MEGABYTES]   (default 4)");
    return 0;
  }
  size_t size = static_cast<size_t>((argc > 1 ? std::atof(argv[1]) : 4.0) * 1024 * 1024);
  if (size == 0) {
    std::fprintf(stderr, "bench_exchange_serial: MEGABYTES must be positive\n");
    return 2;
  }
  ce::testing::TempDir root;
  ce::testing::ScopedEnv ceRoot("CE_ROOT", root.path().string());
  ce::testing::PtyPair pty;
  ce::testing::ScopedEnv com("CE_COM1", pty.path());
  qdx::HostCallbacks callbacks;
  auto instance = std::make_unique<qdx::LibraryInstance>(callbacks);
  instance->SetPortNum(1, 1);
  auto server = std::async(std::launch::async, [&] { return instance->ServerQDX(); });
  if (!WaitForPort(pty.path())) CountingPeer::Die("the library never opened the port");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past its purge

  CountingPeer peer{pty};
  Bytes file(size);
  for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  auto start = Clock::now();
  peer.Exchange(CountingPeer::Request("CONNECT"));
  Bytes create = CountingPeer::Request("CreateFile");
  create.insert(create.end(), {'\\', 'f', '.', 'b', 'i', 'n', 0});
  peer.Exchange(create);
  Bytes open = CountingPeer::Request("OpenFile");
  open.insert(open.end(), {'\\', 'f', '.', 'b', 'i', 'n', 0});
  Bytes handle = peer.Exchange(open);
  for (size_t at = 0; at < size; at += kBlock) {
    size_t n = std::min(kBlock, size - at);
    Bytes write = CountingPeer::Request("WriteFile");
    write.insert(write.end(), handle.begin() + 4, handle.begin() + 8);
    peer.Put32(write, static_cast<uint32_t>(n));
    write.insert(write.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + n));
    peer.Exchange(write);
  }
  Bytes close = CountingPeer::Request("CloseFile");
  close.insert(close.end(), handle.begin() + 4, handle.begin() + 8);
  peer.Exchange(close);
  peer.Exchange(CountingPeer::Request("Disconnect"));
  double exchangeSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  server.get();

  double rawSeconds = RawCopySeconds(size);
  double exchangeRate = size / exchangeSeconds;
  double rawRate = size / rawSeconds;
  size_t onLine = peer.sent + peer.received;
  std::printf("file: %zu bytes in %zu blocks of %zu\n", size, (size + kBlock - 1) / kBlock, kBlock);
  std::printf("exchange over the pty: %.0f B/s; raw copy through a pty: %.0f B/s; ratio %.3f\n",
              exchangeRate, rawRate, exchangeRate / rawRate);
  std::printf("against the line's 11520 B/s: exchange %.1fx, raw %.1fx (a pty enforces no rate)\n",
              exchangeRate / kLineLimit, rawRate / kLineLimit);
  std::printf("bytes on the line: %zu to the terminal + %zu back = %zu; protocol overhead %zu bytes "
              "(%.4f%% of the file)\n",
              peer.sent, peer.received, onLine, onLine - size, 100.0 * (onLine - size) / size);
  std::printf("at 11520 B/s the transfer would take %.1f s, the file alone %.1f s\n",
              onLine / kLineLimit, size / kLineLimit);
  return 0;
}
