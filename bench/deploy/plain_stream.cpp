#include "plain_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../common/loopback.h"

namespace bench {

StreamSink::StreamSink() {
  ce::TcpListener listener = ce::ListenOnLoopback(0, 1);
  port_ = listener.port();
  listener_ = std::move(listener.fd);
}

StreamSink::~StreamSink() {
  shutdown(listener_.get(), SHUT_RDWR);
  if (taker_.joinable()) taker_.join();
}

void StreamSink::TakeOne() {
  if (taker_.joinable()) taker_.join();
  taker_ = std::thread([fd = listener_.get()] {
    ce::UniqueFd peer(accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) return;
    std::vector<uint8_t> buffer(1 << 20);
    while (recv(peer.get(), buffer.data(), buffer.size(), 0) > 0) {
    }
    uint8_t done = 1;
    bench_loopback::WriteAll(peer.get(), &done, 1);
  });
}

double StreamFiles(const std::vector<std::filesystem::path>& files, uint16_t port) {
  auto start = std::chrono::steady_clock::now();
  ce::UniqueFd link = bench_loopback::ConnectTo(port);
  if (!link) return -1;
  const int fd = link.get();
  std::vector<uint8_t> block(1 << 20);
  bool ok = true;
  for (const auto& file : files) {
    ce::UniqueFd in(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ok = ok && in.valid();
    for (ssize_t got; ok && (got = read(in.get(), block.data(), block.size())) > 0;)
      ok = bench_loopback::WriteAll(fd, block.data(), static_cast<size_t>(got));
  }
  shutdown(fd, SHUT_WR);
  uint8_t done = 0;
  ok = ok && bench_loopback::ReadAll(fd, &done, 1) && done == 1;
  link.reset();
  return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

}  // namespace bench
