#include "ce/host_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstring>

namespace ce {

std::optional<HostPort> ParseHostPort(std::string_view text, const HostPortRules& rules) {
  // The last colon splits, so "a:b:80" gives host "a:b" and port 80. The host is not checked here;
  // an empty one passes and fails later in Ipv4Address.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    if (!rules.defaultPort) return std::nullopt;
    return HostPort{std::string(text), *rules.defaultPort};
  }
  std::string_view digits = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port > 65535 ||
      (port == 0 && !rules.zeroPort)) {
    return std::nullopt;
  }
  return HostPort{std::string(text.substr(0, colon)), static_cast<uint16_t>(port)};
}

bool Ipv4Address(const HostPort& endpoint, sockaddr_in* address) {
  sockaddr_in made{};
  made.sin_family = AF_INET;
  made.sin_port = htons(endpoint.port);
  // Takes dotted decimal only. On failure *address keeps its old value.
  if (inet_pton(AF_INET, endpoint.host.c_str(), &made.sin_addr) != 1) return false;
  *address = made;
  return true;
}

std::string FormatIpv4(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

int ResolveIpv4(const char* host, const char* port, int flags, sockaddr_in* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  if (int code = getaddrinfo(host, port, &hints, &found); code != 0) return code;
  // AF_INET asked: every answer is a sockaddr_in; copied byte for byte, not cast.
  std::memcpy(address, found->ai_addr, sizeof *address);
  freeaddrinfo(found);
  return 0;
}

}  // namespace ce
