/*
 * Turns the fields of a link request into a checked LinkDescription and opens the sockets used on
 * such a link. The TCP listener and the UDP trigger socket are both tied to the interface before
 * an address is used on them, since several links may carry the same addresses. Failures come back
 * as text in *why, except for the trigger, which gives no sign.
 */
#include "plugged_link.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>

#include "ce/errno_text.h"
#include "rapi/handshake_layout.h"
#include "link_context.h"

namespace rapi::link {
namespace {

bool BindToInterface(int fd, const std::string& interface) {
  return setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                    static_cast<socklen_t>(interface.size())) == 0;
}

std::string Dotted(in_addr address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

}  // namespace

// Fields are stored as they are checked, so on false *linkInfo may be partly overwritten.
bool ParseLinkSpec(const std::vector<std::string>& fields, LinkDescription* linkInfo, std::string* why) {
  if (fields.size() != 4) {
    *why = "a link is INTERFACE PC-ADDRESS DEVICE-ADDRESS KIND";
    return false;
  }
  linkInfo->interface = fields[0];
  // IFNAMSIZ counts the ending zero and is 16 on Linux: a name of 15 characters passes, one of 16
  // is refused.
  if (linkInfo->interface.empty() || linkInfo->interface.size() >= IFNAMSIZ ||
      linkInfo->interface.find_first_of("/ ") != std::string::npos) {
    *why = "no interface is named \"" + PrintableText(fields[0]) + "\"";
    return false;
  }
  if (inet_pton(AF_INET, fields[1].c_str(), &linkInfo->pc) != 1 ||
      inet_pton(AF_INET, fields[2].c_str(), &linkInfo->device) != 1) {
    *why = "the link's addresses are dotted IPv4 addresses, not " + PrintableText(fields[1]) + " and " +
           PrintableText(fields[2]);
    return false;
  }
  linkInfo->kind = fields[3];
  if (linkInfo->kind != "rndis" && linkInfo->kind != "ppp") {
    *why = "a link's kind is rndis or ppp, not " + PrintableText(fields[3]);
    return false;
  }
  return true;
}

std::string DescribeLink(const LinkDescription& linkInfo) {
  return linkInfo.interface + " (" + linkInfo.kind + ", PC " + Dotted(linkInfo.pc) + ", device " + Dotted(linkInfo.device) + ")";
}

ce::UniqueFd ListenOnInterface(const std::string& interface, in_addr address, uint16_t port, std::string* why) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = address;
  at.sin_port = htons(port);
  ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  // Both options must be set before bind. Without SO_REUSEADDR, a link plugged in again could fail
  // with "address in use" while old connections linger in TIME_WAIT.
  if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      !BindToInterface(fd.get(), interface) ||
      bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd.get(), 16) != 0) {
    *why = ce::ErrnoText("cannot listen on " + AddressText(at) + " of " + interface, errno);
    return {};
  }
  return fd;
}

void SendTriggerOn(const LinkDescription& linkInfo) {
  ce::UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // Unbound, the datagram would follow the routing table and could reach another link's device
  // with the same address, so nothing is sent.
  if (!udp || !BindToInterface(udp.get(), linkInfo.interface)) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = linkInfo.device;
  to.sin_port = htons(kTriggerPort);
  const uint8_t byte = kTriggerByte;
  sendto(udp.get(), &byte, 1, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace rapi::link
