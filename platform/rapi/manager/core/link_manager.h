#pragma once
// The PC's link manager: it listens where devices connect (the control port for WM5-style
// devices, the older control port), wakes the devices it was told of with the UDP trigger,
// runs each device's handshake and control connection on a worker of its own, and answers
// programs on its Unix socket: the devices it holds, and a session on one of them, handed
// over as a connected socket. Links plugged in at run time (AddLink, or LINK ADD from root on
// the socket) get listeners of their own bound to their interface; removing a link, or its
// interface going, ends the devices that came on it.
//
// Threads: Start and Stop from one thread; devices(), Open and the ports from any once
// started. Stop (or the destructor) ends every worker and closes every descriptor it holds.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ce/mutex.h"
#include "ce/unique_fd.h"
#include "device_table.h"
#include "link_context.h"
#include "manager_options.h"
#include "pending_sessions.h"
#include "plugged_link.h"
#include "session_open.h"

namespace rapi::link {

class LinkManager : public LinkControl {
 public:
  explicit LinkManager(ManagerOptions options);
  ~LinkManager() override;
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

  // Listens on the link's PC address bound to its interface and wakes its device. A link of
  // the same interface already there is replaced (a cable plugged in again).
  bool AddLink(const LinkDescription& linkInfo, std::string* why) override;
  // Ends the devices that came on it; false when no such link is there.
  bool RemoveLink(const std::string& interface, const std::string& reason, std::string* why) override;
  std::vector<LinkDescription> links() const;

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Serve();
  void Spawn(std::function<void()> job);
  void Accept(int listener, const std::function<void(ce::UniqueFd, sockaddr_in)>& serve);
  struct Plugged {
    LinkDescription linkInfo;
    unsigned ifindex = 0;
    ce::UniqueFd control, older;
  };
  void SendTriggers();
  void DropVanishedLinks();
  void Wake();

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
  ce::UniqueFd wakeRead_, wakeWrite_;
  mutable ce::Mutex linksMutex_;
  std::list<std::shared_ptr<Plugged>> links_ CE_GUARDED_BY(linksMutex_);
  std::thread server_;
  ce::Mutex workersMutex_;
  std::list<Worker> workers_ CE_GUARDED_BY(workersMutex_);
};

}  // namespace rapi::link
