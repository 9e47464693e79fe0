#include "rapi_socket_io.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>

#include "rapi_wire.h"

namespace rapi {

bool ParseEndpoint(std::string_view text, sockaddr_in* address) {
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string host(text.substr(0, colon));
  std::string_view portText = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || portText.empty() || port > 65535)
    return false;
  if (host == "localhost") host = "127.0.0.1";
  *address = sockaddr_in{};
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, host.c_str(), &address->sin_addr) == 1;
}

std::string FormatEndpoint(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool RecvAll(int fd, uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

long RecvFrame(int fd, std::span<uint8_t> buffer) {
  uint8_t length[wire::kLengthSize];
  if (!RecvAll(fd, length, sizeof length)) return -1;
  uint32_t size = wire::GetLE32(length);
  if (size > buffer.size()) return -1;
  if (!RecvAll(fd, buffer.data(), size)) return -1;
  return static_cast<long>(size);
}

bool SendFrame(int fd, std::span<uint8_t> buffer, size_t bodySize) {
  wire::PutLE32(buffer.data(), static_cast<uint32_t>(bodySize));
  return SendAll(fd, buffer.data(), wire::kLengthSize + bodySize);
}

}  // namespace rapi
