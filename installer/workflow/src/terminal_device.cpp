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
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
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
  const char* set = std::getenv(rapi::kRapiLinkSocketVariable);
  std::string socket = set != nullptr && *set != '\0' ? std::string(set) : rapi::link::DefaultManagerSocket();
  std::vector<rapi::link::ListedDevice> devices;
  if (!rapi::link::ListDevices(socket, ce::Deadline::After(std::chrono::seconds(10)), &devices, error)) return false;
  std::erase_if(devices, [](const auto& d) { return d.state != "connected"; });
  for (const auto& d : devices) {
    auto sameName = [&](const auto& other) { return Lower(other.name) == Lower(d.name); };
    auto sameGuid = [&](const auto& other) { return other.guid == d.guid; };
    std::string canonical;
    if (std::count_if(devices.begin(), devices.end(), sameName) == 1 && CanonicalDevice(d.name, &canonical))
      selectors->push_back(d.name);
    else if (d.guid != "-" && std::count_if(devices.begin(), devices.end(), sameGuid) == 1)
      selectors->push_back(d.guid);
    else
      selectors->push_back(d.address);
  }
  return true;
}

}  // namespace installer
