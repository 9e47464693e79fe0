#include "peer_address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>

#include "ce/host_port.h"

namespace qdx::host {

bool PeerAddressText(const std::string& host, std::string* dotted) {
  sockaddr_in resolved{};
  if (int rc = ce::ResolveIpv4(host.c_str(), nullptr, 0, &resolved); rc != 0) {
    std::fprintf(stderr, "qdx-host: cannot resolve \"%s\": %s\n", host.c_str(), gai_strerror(rc));
    return false;
  }
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &resolved.sin_addr, text, sizeof text);
  *dotted = text;
  return true;
}

}  // namespace qdx::host
