/*
 * Streams files over one TCP connection into a sink that discards them, and times it from connect
 * to the sink's closing byte. TakeOne must be called before each StreamFiles, since its thread
 * accepts the connection and sends that byte.
 */
#include "plain_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../common/loopback.h"

namespace bench {

StreamSink::StreamSink() {
  bench_loopback::Listener listener;
  // The Listener closes its own descriptor when the constructor ends; the duplicate keeps the
  // socket listening.
  listener_ = dup(listener.fd);
  port_ = listener.port;
}

StreamSink::~StreamSink() {
  // Wakes a thread still blocked in accept4, so that the join can finish.
  shutdown(listener_, SHUT_RDWR);
  if (taker_.joinable()) taker_.join();
  close(listener_);
}

void StreamSink::TakeOne() {
  if (taker_.joinable()) taker_.join();
  taker_ = std::thread([fd = listener_] {
    int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    std::vector<uint8_t> buffer(1 << 20);
    while (recv(peer, buffer.data(), buffer.size(), 0) > 0) {
    }
    uint8_t done = 1;
    bench_loopback::WriteAll(peer, &done, 1);
    close(peer);
  });
}

double StreamFiles(const std::vector<std::filesystem::path>& files, uint16_t port) {
  auto start = std::chrono::steady_clock::now();
  int fd = bench_loopback::ConnectTo(port);
  if (fd < 0) return -1;
  std::vector<uint8_t> block(1 << 20);
  bool ok = true;
  for (const auto& file : files) {
    int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ok = ok && in >= 0;
    for (ssize_t got; ok && (got = read(in, block.data(), block.size())) > 0;)
      ok = bench_loopback::WriteAll(fd, block.data(), static_cast<size_t>(got));
    if (in >= 0) close(in);
  }
  // Closes only the sending half: the sink sees the end of the stream, while its answer can still
  // come back.
  shutdown(fd, SHUT_WR);
  uint8_t done = 0;
  ok = ok && bench_loopback::ReadAll(fd, &done, 1) && done == 1;
  close(fd);
  return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

}  // namespace bench
