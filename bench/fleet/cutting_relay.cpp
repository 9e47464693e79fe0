/*
 * Accepts one PC connection at a time on a loopback port and copies bytes both ways between it and
 * a fresh connection to the terminal. The constructor starts a thread in Serve, which runs Forward
 * to its end before accepting again. Bytes from the PC are regrouped into whole frames so that the
 * callback can run between two frames, while bytes from the terminal pass on as they come. The
 * destructor stops both loops through one pipe and joins the thread.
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
#include "rapi_wire.h"

namespace bench {

CuttingRelay::CuttingRelay(const std::string& terminalEndpoint, std::function<void()> cut) : cut_(std::move(cut)) {
  terminalPort_ = ce::ParseHostPort(terminalEndpoint, {}).value().port;
  listener_ = ce::ListenOnLoopback();
  endpoint_ = ce::FormatIpv4(listener_.bound);
  if (pipe2(stop_, O_CLOEXEC) != 0) std::abort();
  thread_ = std::thread(&CuttingRelay::Serve, this);
}

CuttingRelay::~CuttingRelay() {
  (void)!write(stop_[1], "x", 1);
  thread_.join();
  close(stop_[0]);
  close(stop_[1]);
}

void CuttingRelay::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_.fd.get(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // The stop byte is left unread in the pipe, so it ends Forward first and then still ends this
    // loop.
    if (fds[1].revents) return;
    ce::UniqueFd pc(accept4(listener_.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (pc) Forward(pc.get());
  }
}

void CuttingRelay::Forward(int pc) {
  ce::UniqueFd owned(bench_loopback::ConnectTo(terminalPort_));
  const int terminal = owned.get();
  std::vector<uint8_t> fromPc;
  uint8_t chunk[65536];
  while (terminal >= 0) {
    pollfd fds[3] = {{pc, POLLIN, 0}, {terminal, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) break;
    if (fds[1].revents) {
      ssize_t n = recv(terminal, chunk, sizeof chunk, 0);
      if (n <= 0 || !bench_loopback::WriteAll(pc, chunk, static_cast<size_t>(n))) break;
    }
    if (fds[0].revents) {
      ssize_t n = recv(pc, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      fromPc.insert(fromPc.end(), chunk, chunk + n);
      // Whole request frames only, so that the cut comes right after a file block.
      bool ok = true;
      while (ok && fromPc.size() >= rapi::wire::kLengthSize) {
        // A length field of 100 makes a frame of kLengthSize + 100 bytes; an incomplete frame
        // stays in fromPc until more arrives.
        size_t frame = rapi::wire::kLengthSize + rapi::wire::GetLE32(fromPc.data());
        if (fromPc.size() < frame) break;
        bool block = frame > rapi::wire::kLengthSize &&
                     fromPc[rapi::wire::kLengthSize] == static_cast<uint8_t>(rapi::wire::Op::WriteFile);
        ok = bench_loopback::WriteAll(terminal, fromPc.data(), frame);
        fromPc.erase(fromPc.begin(), fromPc.begin() + static_cast<std::ptrdiff_t>(frame));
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
