// Prints, from one run, the speed of WriteFileToTerminal and ReadFileFromTerminal moving a
// 100 MB file over loopback TCP, beside a minimal raw-socket client that exchanges the same
// frames one at a time with the same peer (the stop-and-wait bound of the protocol), and the
// raw one-way TCP stream as the physical limit. Each figure is the best of several rounds, since
// the machine is shared with other work.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/temp_dir.h"
#include "client.h"
#include "library_instance.h"
#include "tcp_transport.h"
#include "wire.h"
#include "../common/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBlock = 50000;
constexpr uint32_t kFileSize = 100000000;  // 2000 blocks
constexpr int kRounds = 5;

using namespace bench_loopback;

// The same minimal peer for every client: it holds one remote file of kFileSize bytes whose
// blocks are one prepared pattern, and drops what is written to it.
void ServePeer(int fd) {
  std::vector<uint8_t> request(qdx::kClientBufferSize);
  std::vector<uint8_t> answer(8 + kBlock, 0x5A);
  for (;;) {
    uint8_t word[4];
    if (!ReadAll(fd, word, 4)) break;
    uint32_t n = qdx::GetBE32(word);
    if (n == 0 || n > request.size() || !ReadAll(fd, request.data(), n)) break;
    const char* name = reinterpret_cast<const char*>(request.data());
    size_t at = std::strlen(name) + 1;
    uint32_t length = 4;
    qdx::PutBE32(answer.data(), 1);
    if (std::strcmp(name, "OpenFile") == 0) {
      qdx::PutBE32(answer.data() + 4, 5);
      length = 8;
    } else if (std::strcmp(name, "LengthFile") == 0) {
      qdx::PutBE32(answer.data() + 4, kFileSize);
      length = 8;
    } else if (std::strcmp(name, "WriteFile") == 0) {
      qdx::PutBE32(answer.data() + 4, qdx::GetBE32(request.data() + at + 4));
      length = 8;
    } else if (std::strcmp(name, "ReadFile") == 0) {
      uint32_t count = std::min(qdx::GetBE32(request.data() + at + 4), kBlock);
      qdx::PutBE32(answer.data() + 4, count);
      length = 8 + count;
    }
    qdx::PutBE32(word, length);
    if (!WriteAll(fd, word, 4) || !WriteAll(fd, answer.data(), length)) break;
  }
  close(fd);
}

// Runs `client` against a fresh peer connection; seconds taken, or a negative on failure.
double Timed(const Listener& listener, const std::function<bool(int port)>& client) {
  std::thread peer([&] { ServePeer(listener.Accept()); });
  auto start = Clock::now();
  bool ok = client(listener.port);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  peer.join();
  return ok ? seconds : -1;
}

// The stop-and-wait bound: the frames of a transfer sent one at a time by a raw client. With
// `files`, it also reads the source or writes the target as the library does, which shows how
// much of the library's time is the local disk rather than the exchange.
bool RawTransfer(uint16_t port, bool write, bool files) {
  int fd = ConnectTo(port);
  if (fd < 0) return false;
  int file = -1;
  if (files) {
    std::string path = std::string(getenv("CE_ROOT")) + (write ? "/source.bin" : "/raw-fetched.bin");
    file = write ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return false;
  }
  std::vector<uint8_t> frame(4 + 32 + kBlock, 0x33);
  std::vector<uint8_t> answer(8 + kBlock);
  const char* name = write ? "WriteFile" : "ReadFile";
  size_t nameLength = std::strlen(name) + 1;
  bool ok = true;
  for (uint32_t done = 0; ok && done < kFileSize; done += kBlock) {
    size_t payload = nameLength + 8 + (write ? kBlock : 0);
    qdx::PutBE32(frame.data(), static_cast<uint32_t>(payload));
    std::memcpy(frame.data() + 4, name, nameLength);
    qdx::PutBE32(frame.data() + 4 + nameLength, 5);
    qdx::PutBE32(frame.data() + 4 + nameLength + 4, kBlock);
    uint8_t word[4];
    if (file >= 0 && write) {
      ok = read(file, frame.data() + 4 + nameLength + 8, kBlock) == static_cast<ssize_t>(kBlock);
    }
    // Length word and payload as two writes, as the protocol sends them.
    ok = ok && WriteAll(fd, frame.data(), 4) && WriteAll(fd, frame.data() + 4, payload) &&
         ReadAll(fd, word, 4) && ReadAll(fd, answer.data(), qdx::GetBE32(word));
    if (ok && file >= 0 && !write) {
      ok = ::write(file, answer.data() + 8, kBlock) == static_cast<ssize_t>(kBlock);
    }
  }
  if (file >= 0) close(file);
  close(fd);
  return ok;
}

// The library's transfer against the peer.
bool LibraryTransfer(uint16_t port, bool write) {
  qdx::HostCallbacks callbacks;
  qdx::LibraryInstance instance(callbacks);
  instance.SetPortNum(2, port);
  static_cast<qdx::TcpTransport*>(instance.OfKind(2))->SetAddress("127.0.0.1");
  instance.SetConnectTimeout(30000);
  if (instance.ClientConnect() != 1 || instance.WaitConnect(10000) != 1) return false;
  qdx::Client client(instance);
  int32_t ok = write ? client.WriteFileToTerminal("\\source.bin", "\\copy.bin")
                     : client.ReadFileFromTerminal("\\copy.bin", "\\fetched.bin");
  instance.ClientDisconnect();
  return ok == 1;
}

// The raw one-way stream of the same bytes.
double OneWayStream(const Listener& listener) {
  std::thread reader([&] {
    int fd = listener.Accept();
    std::vector<uint8_t> sink(1 << 20);
    while (recv(fd, sink.data(), sink.size(), 0) > 0) {
    }
    close(fd);
  });
  std::vector<uint8_t> block(kBlock, 0x44);
  int fd = ConnectTo(listener.port);
  auto start = Clock::now();
  for (uint32_t done = 0; done < kFileSize; done += kBlock) WriteAll(fd, block.data(), kBlock);
  shutdown(fd, SHUT_WR);
  reader.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  close(fd);
  return seconds;
}

// Keeps the shortest of the runs so far.
void Keep(double seconds, double* best) {
  if (seconds > 0 && (*best < 0 || seconds < *best)) *best = seconds;
}

double MBps(double seconds) { return seconds > 0 ? kFileSize / seconds / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::puts("usage: bench_exchange_transfer\n\nMoves 100 MB with WriteFileToTerminal and "
                "ReadFileFromTerminal over loopback and prints MB/s beside a raw-socket client\n"
                "exchanging the same frames one at a time, and the raw one-way stream.");
      return 0;
    }
  }
  ce::testing::TempDir root;
  setenv("CE_ROOT", root.path().string().c_str(), 1);
  {
    std::ofstream out(root / "source.bin", std::ios::binary);
    std::vector<char> block(kBlock, 0x11);
    for (uint32_t done = 0; done < kFileSize; done += kBlock) out.write(block.data(), kBlock);
  }
  Listener listener;
  // Rounds interleave the contenders, so that a burst of other work hits them alike.
  double libWrite = -1, rawWrite = -1, libRead = -1, rawRead = -1, stream = -1;
  double rawFileWrite = -1, rawFileRead = -1;
  for (int round = 0; round < kRounds; ++round) {
    Keep(Timed(listener, [](int p) { return LibraryTransfer(p, true); }), &libWrite);
    Keep(Timed(listener, [](int p) { return RawTransfer(p, true, false); }), &rawWrite);
    Keep(Timed(listener, [](int p) { return RawTransfer(p, true, true); }), &rawFileWrite);
    Keep(Timed(listener, [](int p) { return LibraryTransfer(p, false); }), &libRead);
    Keep(Timed(listener, [](int p) { return RawTransfer(p, false, false); }), &rawRead);
    Keep(Timed(listener, [](int p) { return RawTransfer(p, false, true); }), &rawFileRead);
    Keep(OneWayStream(listener), &stream);
  }
  if (libWrite < 0 || rawWrite < 0 || libRead < 0 || rawRead < 0 || rawFileWrite < 0 ||
      rawFileRead < 0) {
    std::fprintf(stderr, "bench_exchange_transfer: a transfer failed\n");
    return 1;
  }
  std::printf("100 MB over loopback TCP in 50,000-byte blocks (best of %d):\n", kRounds);
  std::printf("  WriteFileToTerminal   %8.1f MB/s   raw stop-and-wait %8.1f MB/s   ratio %.2f\n",
              MBps(libWrite), MBps(rawWrite), rawWrite / libWrite);
  std::printf("                                       raw with the file %8.1f MB/s   ratio %.2f\n",
              MBps(rawFileWrite), rawFileWrite / libWrite);
  std::printf("  ReadFileFromTerminal  %8.1f MB/s   raw stop-and-wait %8.1f MB/s   ratio %.2f\n",
              MBps(libRead), MBps(rawRead), rawRead / libRead);
  std::printf("                                       raw with the file %8.1f MB/s   ratio %.2f\n",
              MBps(rawFileRead), rawFileRead / libRead);
  std::printf("  raw one-way stream    %8.1f MB/s (physical limit)\n", MBps(stream));
  return 0;
}
