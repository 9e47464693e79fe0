// netns-stream: the plain TCP stream that the namespace benchmark measures every protocol
// against. `sink ADDRESS:PORT` takes one connection and reads it to its end; `send ADDRESS:PORT
// BYTES` writes that many bytes and closes. Each prints its bytes and seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ce/descriptor_io.h"
#include "ce/host_port.h"
#include "ce/unique_fd.h"
#include "../common/bench_options.h"

namespace {

constexpr const char* kUsage =
    "usage: netns-stream sink ADDRESS:PORT\n"
    "       netns-stream send ADDRESS:PORT BYTES\n"
    "\n"
    "A plain TCP stream: the sink takes one connection and reads it to its end; the sender\n"
    "writes BYTES and closes. Each prints the bytes it moved and the seconds it took.\n";

bool Address(const std::string& text, sockaddr_in* out) {
  auto endpoint = ce::ParseHostPort(text, {.defaultPort = std::nullopt, .zeroPort = false});
  *out = {};
  out->sin_family = AF_INET;
  return endpoint && inet_pton(AF_INET, endpoint->host.c_str(), &out->sin_addr) == 1 &&
         (out->sin_port = htons(endpoint->port), true);
}

}  // namespace

int main(int argc, char** argv) {
  bench_options::OptionReader reader({.ownWords = ce::cli::OwnWords::kAnywhere});
  if (std::optional<int> exit = bench_options::Read("netns-stream", kUsage, reader, argc, argv)) return *exit;
  const std::vector<std::string> words(argv + 1, argv + argc);
  sockaddr_in address{};
  const bool sink = words.size() == 2 && words[0] == "sink";
  const bool send = words.size() == 3 && words[0] == "send";
  if ((!sink && !send) || !Address(words[1], &address)) return ce::cli::UsageError("netns-stream", "expected sink ADDRESS:PORT or send ADDRESS:PORT BYTES");
  std::optional<long long> bytes = send ? ce::cli::ParseDecimal(words[2], 1, 1ll << 40) : 0;
  if (!bytes) return ce::cli::UsageError("netns-stream", "BYTES takes a count");

  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> buffer(1 << 20, 0x44);
  long long moved = 0;
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sink) {
    const int on = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd.get(), 1) != 0) {
      std::perror("netns-stream: listen");
      return 1;
    }
    std::fprintf(stderr, "netns-stream: listening\n");
    ce::UniqueFd peer(accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    for (ssize_t n; (n = recv(peer.get(), buffer.data(), buffer.size(), 0)) > 0;) moved += n;
  } else {
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("netns-stream: connect");
      return 1;
    }
    while (moved < *bytes) {
      const size_t n = static_cast<size_t>(std::min<long long>(*bytes - moved, static_cast<long long>(buffer.size())));
      if (!ce::WriteAll(fd.get(), {buffer.data(), n}).done()) return 1;
      moved += static_cast<long long>(n);
    }
    shutdown(fd.get(), SHUT_WR);
    // The sink's close: every byte has arrived.
    while (recv(fd.get(), buffer.data(), buffer.size(), 0) > 0) {
    }
  }
  std::printf("%lld bytes in %.3f s\n", moved,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}
