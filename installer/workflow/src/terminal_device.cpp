#include "installer/terminal_device.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "rapi/link_client.h"
#include "rapi/rapi.h"

namespace installer {
namespace {

constexpr size_t kMaxSelectorBytes = 255;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

bool CanonicalDevice(std::string_view text, std::string* canonical) {
  if (text.empty() || text.size() > kMaxSelectorBytes) return false;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  std::string lower = Lower(text);
  if (lower.size() == 38 && lower.front() == '{' && lower.back() == '}') lower = lower.substr(1, 36);
  *canonical = lower;
  return true;
}

std::string MalformedDeviceText(std::string_view text) {
  return "not a terminal's name, GUID or address: \"" + std::string(text) + "\"";
}

bool SelectTerminalDevice(std::string_view given, std::string* error) {
  std::string canonical;
  if (!given.empty()) {
    if (!CanonicalDevice(given, &canonical)) {
      *error = "--device: " + MalformedDeviceText(given);
      return false;
    }
    setenv(rapi::kRapiDeviceVariable, std::string(given).c_str(), 1);
    return true;
  }
  const char* set = std::getenv(rapi::kRapiDeviceVariable);
  if (set == nullptr || *set == '\0' || CanonicalDevice(set, &canonical)) return true;
  *error = std::string(rapi::kRapiDeviceVariable) + ": " + MalformedDeviceText(set);
  return false;
}

bool ConnectedDevices(std::vector<std::string>* selectors, std::string* error) {
  std::vector<ConnectedTerminal> terminals;
  if (!ConnectedTerminals(ce::Deadline::After(std::chrono::seconds(10)), &terminals, error)) return false;
  for (auto& t : terminals) selectors->push_back(std::move(t.selector));
  return true;
}

bool ConnectedTerminals(ce::Deadline deadline, std::vector<ConnectedTerminal>* terminals, std::string* error) {
  const char* set = std::getenv(rapi::kRapiLinkSocketVariable);
  std::string socket = set != nullptr && *set != '\0' ? std::string(set) : rapi::link::DefaultManagerSocket();
  std::vector<rapi::link::ListedDevice> devices;
  if (!rapi::link::ListDevices(socket, deadline, &devices, error)) return false;
  std::erase_if(devices, [](const auto& d) { return d.state != "connected"; });
  // As the manager matches a selector: a name in any ASCII case, a GUID with or without braces,
  // an address. Terminals name themselves, so one may be named after another's GUID.
  auto names = [](const rapi::link::ListedDevice& d, const std::string& selector) {
    std::string guid = Lower(selector);
    if (guid.size() == 38 && guid.front() == '{' && guid.back() == '}') guid = guid.substr(1, 36);
    return Lower(d.name) == Lower(selector) || (d.guid != "-" && Lower(d.guid) == guid) || d.address == selector;
  };
  for (const auto& d : devices) {
    auto alone = [&](const std::string& selector) {
      std::string canonical;
      return CanonicalDevice(selector, &canonical) &&
             std::count_if(devices.begin(), devices.end(), [&](const auto& other) { return names(other, selector); }) == 1;
    };
    std::string selector = d.address;
    for (const std::string& candidate : {d.name, d.guid == "-" ? std::string() : d.guid,
                                         d.guid == "-" ? std::string() : "{" + d.guid + "}"}) {
      if (alone(candidate)) {
        selector = candidate;
        break;
      }
    }
    terminals->push_back({selector, d.name, d.model, d.guid, d.address});
  }
  return true;
}

}  // namespace installer
