#pragma once
// A loopback relay between one ce-terminal and the link manager for the fleet benchmark: the
// terminal plugs in through it, and each of its connections (the control one and every
// session) is forwarded to the manager; when armed, calls `cut` (which kills the terminal)
// right after the PC's first file block of a session has passed, so the deployment ends in its
// middle however loaded the machine is. Sessions speak RAPI2, as the bench's terminals do.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ce/tcp_listener.h"
#include "ce/unique_fd.h"

namespace bench {

class CuttingRelay {
 public:
  // `managerEndpoint`: where WM5-style devices connect to the manager.
  CuttingRelay(const std::string& managerEndpoint, std::function<void()> cut);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  // Where the terminal connects.
  const std::string& endpoint() const { return endpoint_; }
  void Arm(bool armed) { armed_ = armed; }
  // True once `cut` was called.
  bool cut() const { return cutDone_; }

 private:
  void Serve();
  void Forward(int device);

  ce::TcpListener listener_;
  ce::UniqueFd stopRead_, stopWrite_;  // a pipe: a byte written ends every thread
  uint16_t managerPort_ = 0;
  std::string endpoint_;
  std::function<void()> cut_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> cutDone_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;  // one per connection; Serve's alone adds to it
};

}  // namespace bench
