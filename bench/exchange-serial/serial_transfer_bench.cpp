// bench_exchange_serial [MEGABYTES]: a peer puts a file onto the terminal over the serial link
// (ServerQDX on one side of a pseudo-terminal pair, raw frames on the other) in 50,000-byte
// blocks, one block at a time as every transfer does on a serial line. Prints the exchange's
// rate beside the bound: the same frames exchanged the same way through a fresh pair with a
// bare terminal side that only reads each frame and writes its answer. Then the bytes on the
// line per block and in all, and both against the 11,520 B/s that 115200 baud 8N1 allows.
//
// Transfers keep one block in flight on a serial line: at 115200 8N1 there is no flow control,
// and the terminal's receive buffer is far smaller than one block, so a block sent ahead while
// the terminal writes the one before could be lost. The bytes per block are those of the
// stop-and-wait exchange, unchanged.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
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

#include "ce/byte_order.h"
#include "ce/descriptor_io.h"
#include "ce/pty_pair.h"
#include "ce/serial_port.h"
#include "ce/temp_dir.h"
#include "ce/unique_fd.h"
#include "library_instance.h"
#include "../common/bench_options.h"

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
    uint32_t n = ce::GetBE32(word);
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

// The put of a whole file as a peer sends it: greeting, create, open, the blocks, close, end.
// Seconds taken.
double PutFile(CountingPeer& peer, const Bytes& file) {
  const size_t size = file.size();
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
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// The same frames exchanged with a terminal side that does nothing but read each request and
// answer it, through a fresh pair, plain reads and writes on a raw line: what the exchange over
// a pseudo-terminal cannot beat.
void BareTerminal(int line) {
  auto readExact = [&](uint8_t* p, size_t n) { return ce::ReadExact(line, {p, n}).done(); };
  Bytes request(kBlock + 64);
  for (;;) {
    uint8_t word[4];
    if (!readExact(word, 4)) return;
    uint32_t n = ce::GetBE32(word);
    if (n > request.size() || !readExact(request.data(), n)) return;
    const std::string name(reinterpret_cast<const char*>(request.data()));
    Bytes answer = {0, 0, 0, 1};
    if (name == "CONNECT") answer = {'O', 'K'};
    if (name == "Disconnect") answer = {1, 0, 0, 0};
    if (name == "OpenFile") answer = {0, 0, 0, 1, 0, 0, 0, 5};
    if (name == "WriteFile") answer.insert(answer.end(), request.begin() + 14, request.begin() + 18);
    Bytes frame = {0, 0, 0, static_cast<uint8_t>(answer.size())};
    frame.insert(frame.end(), answer.begin(), answer.end());
    if (write(line, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return;
    if (name == "Disconnect") return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  static const char* kUsage =
      "usage: bench_exchange_serial [--megabytes N]\n"
      "\n"
      "Sends a file (default 4 MiB) to the library's answering side over a pseudo-terminal at\n"
      "115200 8N1, beside a bare terminal taking the same bytes.\n";
  double megabytes = 4;
  bench_options::OptionReader reader;
  reader.Value({"--megabytes"}, bench_options::Number("--megabytes", 0.000001, 1000, &megabytes));
  if (std::optional<int> exit = bench_options::Read("bench_exchange_serial", kUsage, reader, argc, argv)) return *exit;
  size_t size = static_cast<size_t>(megabytes * 1024 * 1024);
  ce::testing::TempDir root;
  ce::testing::ScopedEnv ceRoot("CE_ROOT", root.path().string());
  ce::testing::PtyPair pty;
  ce::testing::ScopedEnv com("CE_COM1", pty.path());
  qdx::HostCallbacks callbacks;
  auto instance = std::make_unique<qdx::LibraryInstance>(callbacks);
  instance->SetPortNum(QDX_TRANSPORT_SERIAL, 1);
  auto server = std::async(std::launch::async, [&] { return instance->ServerQDX(); });
  if (!WaitForPort(pty.path())) CountingPeer::Die("the library never opened the port");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past its purge

  CountingPeer peer{pty};
  Bytes file(size);
  for (size_t i = 0; i < size; ++i) file[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  double exchangeSeconds = PutFile(peer, file);
  server.get();

  ce::testing::PtyPair barePty;
  ce::UniqueFd bareOwner(open(barePty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  const int bareLine = bareOwner.get();
  termios raw{};
  tcgetattr(bareLine, &raw);
  cfmakeraw(&raw);
  cfsetspeed(&raw, B115200);
  tcsetattr(bareLine, TCSANOW, &raw);
  std::thread bare(BareTerminal, bareLine);
  CountingPeer barePeer{barePty};
  double rawSeconds = PutFile(barePeer, file);
  bare.join();
  bareOwner.reset();

  const double bytes = static_cast<double>(size);
  double exchangeRate = bytes / exchangeSeconds;
  double rawRate = bytes / rawSeconds;
  size_t onLine = peer.sent + peer.received;
  const size_t blocks = (size + kBlock - 1) / kBlock;
  std::printf("file: %zu bytes in %zu blocks of %zu, one block in flight (serial keeps one)\n", size,
              blocks, kBlock);
  std::printf("exchange over the pty: %.0f B/s; the same frames with a bare terminal side: %.0f B/s; "
              "ratio %.3f\n", exchangeRate, rawRate, exchangeRate / rawRate);
  std::printf("against the line's 11520 B/s: exchange %.1fx, bare %.1fx (a pty enforces no rate)\n",
              exchangeRate / kLineLimit, rawRate / kLineLimit);
  std::printf("bytes on the line per full block: %zu to the terminal + %zu back\n",
              4 + sizeof "WriteFile" + 8 + kBlock, size_t{4 + 8});
  std::printf("bytes on the line: %zu to the terminal + %zu back = %zu (bare: %zu); protocol overhead "
              "%zu bytes (%.4f%% of the file)\n",
              peer.sent, peer.received, onLine, barePeer.sent + barePeer.received, onLine - size,
              100.0 * static_cast<double>(onLine - size) / bytes);
  std::printf("at 11520 B/s the transfer would take %.1f s, the file alone %.1f s\n",
              static_cast<double>(onLine) / kLineLimit, bytes / kLineLimit);
  return 0;
}
