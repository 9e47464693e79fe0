#pragma once
// The PC's link manager and simulated terminals plugged into it, for one test or benchmark:
// rapi-link-manager on loopback with free ports and its socket in the test's own folder, and
// ce-terminal devices that connect to it as plugged-in terminals do. The rig's settings for
// librapi (the manager's socket, the device chosen) are given by Environment().

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ce/deadline.h"
#include "ce/unique_fd.h"
#include "rapi/link_client.h"
#include "rapi/spawned_program.h"

namespace rapi::testing {

class LinkRig {
 public:
  // `dir`: the test's own folder (the socket and logs go there).
  LinkRig(std::string managerProgram, std::string terminalProgram, std::filesystem::path dir,
          std::vector<std::string> managerExtra = {})
      : terminalProgram_(std::move(terminalProgram)), dir_(std::move(dir)) {
    socketPath_ = (dir_ / "rapi-link.sock").string();
    PickOlderSessionPlace();
    std::vector<std::string> args = {std::move(managerProgram), "--port", "0", "--older-port", "0",
                                     "--device-session-port", std::to_string(olderSessionPort_),
                                     "--socket", socketPath_};
    args.insert(args.end(), managerExtra.begin(), managerExtra.end());
    manager_ = std::make_unique<SpawnedProgram>(args, dir_ / "manager.log");
    std::istringstream ready(manager_->readyLine());
    std::string wm5, older;
    ready >> wm5 >> older;
    wm5Endpoint_ = wm5;
    olderEndpoint_ = older;
  }

  const std::string& socketPath() const { return socketPath_; }
  // Where WM5-style devices connect, and older ones ("127.0.0.1:PORT").
  const std::string& wm5Endpoint() const { return wm5Endpoint_; }
  const std::string& olderEndpoint() const { return olderEndpoint_; }
  SpawnedProgram& manager() { return *manager_; }

  // Plugs in a ce-terminal serving `root` named `name` (with --older among `extra`, the older
  // style), and waits until the manager lists it in `state` ("connected" unless told).
  SpawnedProgram& Plug(const std::filesystem::path& root, const std::string& name,
                       const std::vector<std::string>& extra = {}, const std::string& state = "connected",
                       std::filesystem::path log = {}) {
    bool older = false;
    for (const auto& a : extra) older = older || a == "--older";
    std::vector<std::string> args = {terminalProgram_, "--root", root.string(), "--name", name, "--manager",
                                     older ? olderEndpoint_ : wm5Endpoint_};
    if (older) {
      args.insert(args.end(), {"--session-port", std::to_string(olderSessionPort_), "--source", olderSource_});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    terminals_.push_back(std::make_unique<SpawnedProgram>(args, log.empty() ? dir_ / (name + ".log") : log));
    if (!WaitListed(name, state)) {
      throw std::runtime_error("the manager did not list " + name + " as " + state + ": " + manager_->Log() +
                               terminals_.back()->Log());
    }
    return *terminals_.back();
  }

  // Waits until the manager lists `name` in `state` (or, with `state` empty, no longer lists it).
  bool WaitListed(const std::string& name, const std::string& state,
                  std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
    ce::Deadline deadline = ce::Deadline::After(patience);
    for (;;) {
      std::vector<link::ListedDevice> devices;
      std::string why;
      bool found = false;
      if (link::ListDevices(socketPath_, deadline, &devices, &why)) {
        for (const auto& d : devices) found = found || (d.name == name && (state.empty() || StateIs(d.state, state)));
        if (found != state.empty()) return true;
      }
      if (deadline.Passed()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // `state` exactly, or beginning with what comes before a final '*'.
  static bool StateIs(const std::string& actual, const std::string& state) {
    if (!state.empty() && state.back() == '*') return actual.rfind(state.substr(0, state.size() - 1), 0) == 0;
    return actual == state;
  }

  std::vector<link::ListedDevice> Devices() const {
    std::vector<link::ListedDevice> devices;
    std::string why;
    link::ListDevices(socketPath_, ce::Deadline::After(std::chrono::seconds(10)), &devices, &why);
    return devices;
  }

  // A session on the device `selector` names (empty: the only one), as librapi gets it.
  link::ClientSession Open(const std::string& selector = {}, std::string* why = nullptr) const {
    link::ClientSession session;
    std::string ignored;
    link::OpenDeviceSession(socketPath_, selector, ce::Deadline::After(std::chrono::seconds(10)), &session,
                            why != nullptr ? why : &ignored);
    return session;
  }

  std::vector<std::unique_ptr<SpawnedProgram>>& terminals() { return terminals_; }

 private:
  // A port free now on loopback, for the one setting that must be known before anyone listens.
  // Older devices take sessions on a port the manager is told before any device comes, so the
  // port cannot be the kernel's pick at bind time. A loopback address of this rig's own and a
  // port below the kernel's ephemeral range keep other tests' sockets, which the kernel numbers
  // from that range, off it between this check and the device's bind.
  void PickOlderSessionPlace() {
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl((127u << 24) | (1u + static_cast<uint32_t>(pick() % 254)) << 16 |
                                 static_cast<uint32_t>(pick() % 256) << 8 | (1u + static_cast<uint32_t>(pick() % 254)));
      at.sin_port = htons(static_cast<uint16_t>(20000 + pick() % 12000));
      ce::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) continue;
      char text[INET_ADDRSTRLEN];
      olderSource_ = inet_ntop(AF_INET, &at.sin_addr, text, sizeof text);
      olderSessionPort_ = ntohs(at.sin_port);
      return;
    }
    throw std::runtime_error("no free place for older sessions");
  }

  std::string terminalProgram_;
  std::filesystem::path dir_;
  std::string socketPath_;
  uint16_t olderSessionPort_ = 0;
  std::string olderSource_;  // the older devices' own loopback address
  std::string wm5Endpoint_, olderEndpoint_;
  std::unique_ptr<SpawnedProgram> manager_;
  std::vector<std::unique_ptr<SpawnedProgram>> terminals_;
};

}  // namespace rapi::testing
