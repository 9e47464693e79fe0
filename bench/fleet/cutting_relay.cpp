/*
 * One thread accepts loopback connections and gives each a worker that connects to the manager's
 * port and copies bytes both ways. The device's first u32 tells the worker whether it carries a
 * session. In a session, bytes from the manager are regrouped into whole frames, and the first
 * file-write frame passed on while armed sets off the callback. Accepting thread and workers also
 * poll the stop pipe; its byte is never read, so it stays readable and wakes them all.
 */
#include "cutting_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "../common/loopback.h"
#include "ce/host_port.h"
#include "ce/unique_fd.h"
#include "ce/byte_order.h"
#include "rapi/wire/commands.h"

namespace bench {

CuttingRelay::CuttingRelay(const std::string& managerEndpoint, std::function<void()> cut) : cut_(std::move(cut)) {
  managerPort_ = ce::ParseHostPort(managerEndpoint, {}).value().port;
  listener_ = ce::ListenOnLoopback();
  endpoint_ = ce::FormatIpv4(listener_.bound);
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) std::abort();
  stopRead_.reset(stop[0]);
  stopWrite_.reset(stop[1]);
  thread_ = std::thread(&CuttingRelay::Serve, this);
}

CuttingRelay::~CuttingRelay() {
  (void)!write(stopWrite_.get(), "x", 1);
  // Serve's thread is joined first: once it has ended, nothing adds to workers_, and the loop
  // below can walk it.
  thread_.join();
  for (std::thread& worker : workers_) worker.join();
}

void CuttingRelay::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_.fd.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    ce::UniqueFd device(accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!device) continue;
    // The control connection lives as long as the terminal: each connection on its own thread.
    workers_.emplace_back([this, fd = device.release()] {
      ce::UniqueFd owned(fd);
      Forward(fd);
    });
  }
}

void CuttingRelay::Forward(int device) {
  ce::UniqueFd owned = bench_loopback::ConnectTo(managerPort_);
  const int manager = owned.get();
  std::vector<uint8_t> fromDevice, fromPc;
  int session = -1;  // unknown until the device's first u32: 0 opens the control connection
  const uint32_t writeFile = rapi::wire::CommandFor(rapi::wire::Call::WriteFile, rapi::wire::Dialect::Rapi2);
  uint8_t chunk[65536];
  while (manager >= 0) {
    pollfd fds[3] = {{device, POLLIN, 0}, {manager, POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) break;
    if (fds[0].revents) {
      ssize_t n = recv(device, chunk, sizeof chunk, 0);
      if (n <= 0 || !bench_loopback::WriteAll(manager, chunk, static_cast<size_t>(n))) break;
      if (session < 0) {
        fromDevice.insert(fromDevice.end(), chunk, chunk + n);
        if (fromDevice.size() >= 4) session = ce::GetLE32(fromDevice.data()) != 0 ? 1 : 0;
      }
    }
    if (fds[1].revents) {
      ssize_t n = recv(manager, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      // While the kind is still unknown (-1), bytes pass straight through, as on the control
      // connection; only a known session is held back to frame borders.
      if (session != 1) {
        if (!bench_loopback::WriteAll(device, chunk, static_cast<size_t>(n))) break;
        continue;
      }
      fromPc.insert(fromPc.end(), chunk, chunk + n);
      // Whole request frames only, so that the cut comes right after a file block.
      bool ok = true;
      while (ok && fromPc.size() >= 4) {
        // The length word does not count itself: a value of 20 makes a frame of 24 bytes. An
        // incomplete frame waits in fromPc for the next recv.
        size_t frame = 4 + ce::GetLE32(fromPc.data());
        if (fromPc.size() < frame) break;
        bool block = frame >= 8 && ce::GetLE32(fromPc.data() + 4) == writeFile;
        ok = bench_loopback::WriteAll(device, fromPc.data(), frame);
        fromPc.erase(fromPc.begin(), fromPc.begin() + static_cast<std::ptrdiff_t>(frame));
        // The frame has been written to the device before the cut. cutDone_ is set after the
        // callback returns, and then keeps later blocks from calling it again.
        if (ok && block && armed_ && !cutDone_) {
          cut_();
          cutDone_ = true;
        }
      }
      if (!ok) break;
    }
  }
}

}  // namespace bench
