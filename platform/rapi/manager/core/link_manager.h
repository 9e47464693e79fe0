#pragma once
// The PC's link manager: it listens where devices connect (the control port for WM5-style
// devices, the older control port), wakes the devices it was told of with the UDP trigger,
// runs each device's handshake and control connection on a worker of its own, and answers
// programs on its Unix socket: the devices it holds, and a session on one of them, handed
// over as a connected socket.
//
// Threads: Start and Stop from one thread; devices(), Open and the ports from any once
// started. Stop (or the destructor) ends every worker and closes every descriptor it holds.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "ce/unique_fd.h"
#include "device_table.h"
#include "link_context.h"
#include "manager_options.h"
#include "pending_sessions.h"
#include "session_open.h"

namespace rapi::link {

class LinkManager {
 public:
  explicit LinkManager(ManagerOptions options);
  ~LinkManager();
  LinkManager(const LinkManager&) = delete;
  LinkManager& operator=(const LinkManager&) = delete;

  // Binds the listeners and the Unix socket, then serves. False with *why (nothing started).
  bool Start(std::string* why);
  void Stop();

  uint16_t controlPort() const { return controlPort_; }
  uint16_t olderControlPort() const { return olderControlPort_; }
  const ManagerOptions& options() const { return options_; }
  const DeviceTable& devices() const { return table_; }

  // A session as a program asking on the socket would get it.
  bool Open(const std::string& selector, OpenedSession* session, std::string* why);

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Serve();
  void Spawn(std::function<void()> job);
  void Accept(int listener, const std::function<void(ce::UniqueFd, sockaddr_in)>& serve);
  void SendTriggers();

  ManagerOptions options_;
  DeviceTable table_;
  PendingSessions pending_;
  LinkLog log_;
  LiveSockets live_;
  std::atomic<uint64_t> serials_{0};
  ce::UniqueFd stopRead_, stopWrite_;
  LinkContext context_;

  ce::UniqueFd control_, older_, requests_;
  uint16_t controlPort_ = 0, olderControlPort_ = 0;
  bool socketMade_ = false;
  std::thread server_;
  std::mutex workersMutex_;
  std::list<Worker> workers_;
};

}  // namespace rapi::link
