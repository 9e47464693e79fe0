#pragma once
// A loopback relay in front of one ce-terminal for the fleet benchmark: forwards each PC
// connection to the terminal; when armed, calls `cut` (which kills the terminal) right after the
// PC's first file block has passed, so the deployment ends in its middle however loaded the
// machine is.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ce/tcp_listener.h"

namespace bench {

class CuttingRelay {
 public:
  CuttingRelay(const std::string& terminalEndpoint, std::function<void()> cut);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  // Where the PC connects.
  const std::string& endpoint() const { return endpoint_; }
  void Arm(bool armed) { armed_ = armed; }
  // True once `cut` was called.
  bool cut() const { return cutDone_; }

 private:
  void Serve();
  void Forward(int pc);

  ce::TcpListener listener_;
  int stop_[2] = {-1, -1};
  uint16_t terminalPort_ = 0;
  std::string endpoint_;
  std::function<void()> cut_;
  std::atomic<bool> armed_{false};
  std::atomic<bool> cutDone_{false};
  std::thread thread_;
};

}  // namespace bench
