#pragma once
// A link manager on loopback with free ports, its socket and log in a test's own folder, and
// simulated devices (rapi_device_link) that come from addresses of their own (127.0.0.N), each
// answering its sessions with its name and the session's number.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ce/deadline.h"
#include "ce/descriptor_io.h"
#include "ce/temp_dir.h"
#include "rapi/device_link.h"
#include "link_manager.h"

namespace rapi::link::testing {

using device::DeviceLink;
using device::DeviceLinkOptions;
using device::DeviceLock;

constexpr std::chrono::milliseconds kPatience{10000};  // an event that should come, or a failure

inline ce::Deadline Soon() { return ce::Deadline::After(kPatience); }

// One line from `fd`, without its end; empty when none came whole in time.
inline std::string ReadLine(int fd, ce::Deadline deadline = Soon()) {
  std::string line;
  char c;
  while (ce::ReadExact(fd, std::span<uint8_t>(reinterpret_cast<uint8_t*>(&c), 1), ce::IoLimit::Until(deadline)).done()) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return {};
}

// A device's sessions: each line is answered "<name> #<n>: <line>", n counting its sessions.
inline DeviceLink::SessionHandler TaggedEcho(std::string name) {
  auto count = std::make_shared<std::atomic<int>>(0);
  return [name, count](ce::UniqueFd session) {
    const std::string tag = name + " #" + std::to_string(++*count) + ": ";
    for (;;) {
      std::string line = ReadLine(session.get(), ce::Deadline::After(std::chrono::seconds(30)));
      if (line.empty()) return;
      if (!ce::WriteAll(session.get(), tag + line + "\n", ce::IoLimit::Within(kPatience)).done()) return;
    }
  };
}

// The session's answer to one line.
inline std::string Ask(int fd, const std::string& line) {
  if (!ce::WriteAll(fd, line + "\n", ce::IoLimit::Within(kPatience)).done()) return "(not sent)";
  return ReadLine(fd);
}

class LinkFixture : public ::testing::Test {
 protected:
  LinkFixture() {
    logPath = (dir / "manager.log").string();
    log.reset(std::fopen(logPath.c_str(), "w"));
    options.controlPort = 0;
    options.olderControlPort = 0;
    options.socketPath = (dir / "link.sock").string();
    options.log = log.get();
    options.handshakeTimeout = std::chrono::milliseconds(3000);
    options.pingInterval = std::chrono::milliseconds(20);
    options.triggerInterval = std::chrono::milliseconds(20);
  }
  ~LinkFixture() override {
    devices.clear();
    manager.reset();
    log.reset();
  }

  void StartManager() {
    manager = std::make_unique<LinkManager>(options);
    std::string why;
    ASSERT_TRUE(manager->Start(&why)) << why;
  }

  // Device n (1..250) at 127.0.0.(n+1), named "Терминал-n", of the style and lock given.
  DeviceLinkOptions DeviceOptions(int n, device::LinkStyle style, DeviceLock lock = DeviceLock::kNone) {
    DeviceLinkOptions o;
    o.style = style;
    o.lock = lock;
    o.source.s_addr = htonl(0x7f000001 + n);
    o.manager.sin_family = AF_INET;
    o.manager.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    o.timeout = kPatience;
    o.info.name = o.olderInfo.name = Name(n);
    for (size_t i = 0; i < o.info.guid.size(); ++i) o.info.guid[i] = static_cast<uint8_t>(n * 16 + i);
    o.info.osMajor = 5;
    o.info.osMinor = 2;
    o.info.platforms = {"PocketPC"};
    o.info.model = "MC3190";
    o.olderInfo.osMajor = 4;
    o.olderInfo.osMinor = 20;
    o.olderInfo.platform = "PocketPC";
    o.olderInfo.model = "PPT8800";
    return o;
  }
  static std::string Name(int n) { return "Терминал-" + std::to_string(n); }
  static std::string Address(int n) { return "127.0.0." + std::to_string(n + 1); }

  // A device not yet plugged in.
  DeviceLink* Make(DeviceLinkOptions o) {
    const std::string name = o.info.name;
    devices.push_back(std::make_unique<DeviceLink>(std::move(o), TaggedEcho(name)));
    return devices.back().get();
  }
  // Plugs it in: it connects to the manager's port for its style.
  void PlugIn(DeviceLink* device) {
    DeviceLinkOptions& o = device->options();
    o.manager.sin_port = htons(o.style == device::LinkStyle::kWm5 ? manager->controlPort() : manager->olderControlPort());
    std::string why;
    EXPECT_TRUE(device->Plug(&why)) << why;
  }
  DeviceLink* Plug(DeviceLinkOptions o) {
    DeviceLink* device = Make(std::move(o));
    PlugIn(device);
    return device;
  }
  // An older device takes sessions on a port of its own, which the manager is told first.
  DeviceLink* StartManagerWithOlderDevice(DeviceLinkOptions o) {
    DeviceLink* device = Make(std::move(o));
    std::string why;
    EXPECT_TRUE(device->Listen(&why)) << why;
    options.olderSessionPort = device->sessionPort();
    StartManager();
    PlugIn(device);
    return device;
  }

  // Waits until the manager holds a device named `name` whose state is `state`.
  bool WaitListed(const std::string& name, const std::string& state) {
    return manager->devices().WaitFor([&](const std::vector<DeviceTable::Device>& all) {
      for (const auto& d : all) {
        if (d->facts.name == name && StateText(*d) == state) return true;
      }
      return false;
    }, Soon());
  }
  bool WaitCount(size_t count) {
    return manager->devices().WaitFor([&](const auto& all) { return all.size() == count; }, Soon());
  }

  std::string Log() const {
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ce::testing::TempDir dir;
  std::string logPath;
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> log;
  ManagerOptions options;
  std::unique_ptr<LinkManager> manager;
  std::vector<std::unique_ptr<DeviceLink>> devices;
};

}  // namespace rapi::link::testing
