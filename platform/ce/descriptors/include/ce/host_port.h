#pragma once
// "HOST:PORT" and "HOST" (with a default port) as the programs' command lines and environment
// take them. The split is at the last colon; PORT is decimal digits only, at most 65535. The
// host is not looked at here: callers take it as dotted IPv4 (Ipv4Address) or resolve a name
// (ResolveIpv4).

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ce {

struct HostPort {
  std::string host;  // may be empty ("" before the colon); callers that need one check it
  uint16_t port = 0;
};

struct HostPortRules {
  // Taken when the text has no colon; without one, the colon and port are required.
  std::optional<uint16_t> defaultPort;
  // Port 0: a listener's "any free port". Refused unless a caller asks for it.
  bool zeroPort = false;
};

// Empty when the text does not have the form the rules ask for.
std::optional<HostPort> ParseHostPort(std::string_view text, const HostPortRules& rules);

// A dotted IPv4 host and a port as a socket address; false when the host is not dotted IPv4.
bool Ipv4Address(const HostPort& endpoint, sockaddr_in* address);
// "A.B.C.D:PORT".
std::string FormatIpv4(const sockaddr_in& address);

// The first IPv4 stream address getaddrinfo gives for `host` (a name or dotted text; nullptr
// with AI_PASSIVE: the any address) and `port` (a number's text or a service name; nullptr:
// port 0), with getaddrinfo's `flags` (AI_PASSIVE, AI_NUMERICSERV, ...). The terminals speak
// IPv4 only. 0, or getaddrinfo's code: gai_strerror names it.
int ResolveIpv4(const char* host, const char* port, int flags, sockaddr_in* address);

}  // namespace ce
