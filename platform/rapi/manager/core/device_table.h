#pragma once
// The devices the link manager holds, and the one a program names. Waiters can wait for the
// table to change (tests, and a program waiting for a device).
//
// Threads: any; every call locks.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ce/deadline.h"
#include "ce/mutex.h"
#include "linked_device.h"

namespace rapi::link {

class DeviceTable {
 public:
  using Device = std::shared_ptr<LinkedDevice>;

  void Add(Device device);
  void Remove(const Device& device);
  std::vector<Device> Snapshot() const;
  // Wakes waiters after a device's state changed.
  void Changed();

  // The device `selector` names: its name (without regard to ASCII case), its GUID or its
  // address; the only one when the selector is empty. Null with *why otherwise.
  Device Select(const std::string& selector, std::string* why) const;

  // Waits until `ready` holds for the devices or `deadline` passes; whether it held.
  bool WaitFor(const std::function<bool(const std::vector<Device>&)>& ready, ce::Deadline deadline) const;

 private:
  mutable ce::Mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Device> devices_ CE_GUARDED_BY(mutex_);
};

}  // namespace rapi::link
