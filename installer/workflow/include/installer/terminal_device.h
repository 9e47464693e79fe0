#pragma once
// Which terminal the installer reaches: a device the PC's link manager holds, named on the
// command line, else by $RAPI_DEVICE, else the only one connected; checked before anything
// starts, since the Remote API library only fails to find a malformed one.

#include <string>
#include <string_view>
#include <vector>

#include "ce/deadline.h"

namespace installer {

// A terminal as the link manager is asked for it: its name, its GUID or its address, 1 to 255
// bytes without tabs or control characters. `*canonical` is the same selector in one spelling
// (ASCII letters in lower case, a GUID without braces) so that one terminal named twice shows.
bool CanonicalDevice(std::string_view text, std::string* canonical);

// "not a terminal's name, GUID or address: "TEXT"", the one text for every malformed one.
std::string MalformedDeviceText(std::string_view text);

// GIVEN (from --device) when not empty goes into $RAPI_DEVICE for the library; else a set
// $RAPI_DEVICE is checked. False with a one-line *error when the one that counts is malformed.
bool SelectTerminalDevice(std::string_view given, std::string* error);

// The terminals the link manager holds connected, each by the selector that names it alone
// (the first of its name, its GUID, its GUID in braces that names no other terminal, else its
// address), in the manager's order.
// False with *error when the manager cannot be asked.
bool ConnectedDevices(std::vector<std::string>* selectors, std::string* error);

// A connected terminal as a window shows it: the selector above, and what the manager lists.
struct ConnectedTerminal {
  std::string selector, name, model, guid, address;
  bool operator==(const ConnectedTerminal&) const = default;
};

// As ConnectedDevices, with names and models, asked within `deadline`.
bool ConnectedTerminals(ce::Deadline deadline, std::vector<ConnectedTerminal>* terminals, std::string* error);

}  // namespace installer
