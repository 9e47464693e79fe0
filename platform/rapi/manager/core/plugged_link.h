#pragma once
// A link plugged in at run time (a USB network interface, a PPP line): the manager listens on
// the PC's address there alone, bound to that interface, so that several links carrying the
// same addresses (a cradle of terminals, each 169.254.2.1 to the PC's 169.254.2.2) stay apart.

#include <netinet/in.h>

#include <string>
#include <vector>

#include "ce/unique_fd.h"

namespace rapi::link {

struct LinkDescription {
  std::string interface;  // the kernel's name for it, e.g. usb0, ppp0
  in_addr pc{}, device{};
  std::string kind;  // "rndis" (USB network) or "ppp" (an older device's serial line)
};

// From the fields of a LINK ADD request: interface, PC address, device address, kind. False
// with *why when one of them is not usable.
bool ParseLinkSpec(const std::vector<std::string>& fields, LinkDescription* linkInfo, std::string* why);
std::string DescribeLink(const LinkDescription& linkInfo);

// A TCP listener on `address`:`port` bound to `interface` (SO_BINDTODEVICE before bind, so
// that another interface's listener on the same address and port does not conflict).
ce::UniqueFd ListenOnInterface(const std::string& interface, in_addr address, uint16_t port, std::string* why);

// The trigger byte to the device on that link, sent out of that interface alone.
void SendTriggerOn(const LinkDescription& linkInfo);

}  // namespace rapi::link
