#include "device_table.h"

#include <arpa/inet.h>

#include <algorithm>

#include "ce/host_port.h"

namespace rapi::link {
namespace {

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool Names(const LinkedDevice& device, const std::string& selector) {
  const DeviceFacts& f = device.facts;
  if (SameIgnoringAsciiCase(f.name, selector)) return true;
  if (std::optional<Guid> guid = ParseGuid(selector); guid && f.guid && *guid == *f.guid) return true;
  in_addr address{};
  return inet_pton(AF_INET, selector.c_str(), &address) == 1 &&
         address.s_addr == f.address.sin_addr.s_addr;
}

}  // namespace

std::string StateText(const LinkedDevice& device) {
  ce::MutexLock lock(device.mutex);
  switch (device.state) {
    case DeviceState::kConnected: return "connected";
    case DeviceState::kWaitingForUnlock: return "unlock it on the device";
    case DeviceState::kLocked: break;
  }
  return "locked: " + device.lockReason;
}

void DeviceTable::Add(Device device) {
  {
    ce::MutexLock lock(mutex_);
    devices_.push_back(std::move(device));
  }
  changed_.notify_all();
}

void DeviceTable::Remove(const Device& device) {
  {
    ce::MutexLock lock(mutex_);
    std::erase(devices_, device);
  }
  changed_.notify_all();
}

void DeviceTable::Changed() {
  { ce::MutexLock lock(mutex_); }
  changed_.notify_all();
}

std::vector<DeviceTable::Device> DeviceTable::Snapshot() const {
  ce::MutexLock lock(mutex_);
  return devices_;
}

DeviceTable::Device DeviceTable::Select(const std::string& selector, std::string* why) const {
  std::vector<Device> devices = Snapshot();
  if (selector.empty()) {
    if (devices.size() == 1) return devices.front();
    *why = devices.empty() ? "no device is connected"
                           : std::to_string(devices.size()) +
                                 " devices are connected: name one by name, GUID or address";
    return nullptr;
  }
  std::vector<Device> named;
  for (const Device& d : devices) {
    if (Names(*d, selector)) named.push_back(d);
  }
  if (named.size() == 1) return named.front();
  *why = named.empty() ? "no device " + selector + " is connected"
                       : std::to_string(named.size()) + " devices answer to " + selector +
                             ": name one by GUID or address";
  return nullptr;
}

bool DeviceTable::WaitFor(const std::function<bool(const std::vector<Device>&)>& ready,
                          ce::Deadline deadline) const {
  ce::MutexLock lock(mutex_);
  for (;;) {
    if (ready(devices_)) return true;
    if (deadline.Passed()) return false;
    if (deadline.never()) lock.Wait(changed_);
    else lock.WaitUntil(changed_, deadline.when());
  }
}

}  // namespace rapi::link
