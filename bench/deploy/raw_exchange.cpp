#include "raw_exchange.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "ce/byte_order.h"
#include "ce/descriptor_io.h"
#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"

namespace bench {
namespace {

constexpr size_t kBlock = 16384;
constexpr uint8_t kOpen = 1, kData = 2, kClose = 3, kEnd = 4;

bool SendAll(int fd, const void* data, size_t size) {
  return ce::WriteAll(fd, {static_cast<const uint8_t*>(data), size}).done();
}

bool RecvAll(int fd, void* data, size_t size) {
  return ce::ReadExact(fd, {static_cast<uint8_t*>(data), size}).done();
}

// Message: kind:u8, length:u32 LE, payload, sent as one write as librapi does. Answer: one status byte.
bool SendMessage(int fd, uint8_t kind, const void* payload, uint32_t length) {
  // Holds the 5-byte header and one block, so `length` must not exceed kBlock; a full block goes
  // out as 16,389 bytes. Being static, the frame is shared by all calls, which come from the
  // sending thread alone.
  static std::vector<uint8_t> frame(5 + kBlock);
  frame[0] = kind;
  ce::PutLE32(frame.data() + 1, length);
  if (length > 0) std::memcpy(frame.data() + 5, payload, length);
  uint8_t status = 0;
  return SendAll(fd, frame.data(), 5 + length) && RecvAll(fd, &status, 1) && status == 1;
}

void Receive(int fd, std::filesystem::path target) {
  std::vector<uint8_t> buffer(kBlock + 4096);
  ce::UniqueFd file;
  for (;;) {
    uint8_t header[5];
    if (!RecvAll(fd, header, sizeof header)) break;
    uint32_t length = ce::GetLE32(header + 1);
    if (length > buffer.size() || !RecvAll(fd, buffer.data(), length)) break;
    uint8_t ok = 1;
    if (header[0] == kOpen) {
      std::string name(buffer.begin(), buffer.begin() + length);
      file.reset(open((target / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      ok = file.valid();
    } else if (header[0] == kData) {
      ok = file.valid() && write(file.get(), buffer.data(), length) == static_cast<ssize_t>(length);
    } else if (header[0] == kClose) {
      ok = file.valid() && file.Close();
    }
    if (!SendAll(fd, &ok, 1) || header[0] == kEnd) break;
  }
}

}  // namespace

bool RawExchangeCopy(const std::filesystem::path& source, const std::vector<std::string>& files,
                     const std::filesystem::path& target) {
  ce::TcpListener listener = ce::ListenOnLoopback(0, 1);
  if (!listener.fd) return false;
  std::thread receiver([&] {
    ce::UniqueFd fd(accept4(listener.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd) Receive(fd.get(), target);
  });
  ce::UniqueFd link(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int fd = link.get();
  bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&listener.bound), sizeof listener.bound) == 0;
  std::vector<uint8_t> block(kBlock);
  for (const std::string& name : files) {
    if (!ok) break;
    ce::UniqueFd in(open((source / name).c_str(), O_RDONLY | O_CLOEXEC));
    ok = in.valid() && SendMessage(fd, kOpen, name.data(), static_cast<uint32_t>(name.size()));
    for (ssize_t got; ok && (got = read(in.get(), block.data(), block.size())) > 0;)
      ok = SendMessage(fd, kData, block.data(), static_cast<uint32_t>(got));
    in.reset();
    ok = ok && SendMessage(fd, kClose, nullptr, 0);
  }
  if (ok) SendMessage(fd, kEnd, nullptr, 0);
  shutdown(fd, SHUT_RDWR);
  link.reset();
  receiver.join();
  return ok;
}

}  // namespace bench
