#pragma once
// A pseudo-terminal pair standing for a serial cable: the code under test opens the device
// `path()`; the test speaks through `master()`, raw. Closing the master hangs up the line.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ce::testing {

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
    path_ = name;
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
  }
  ~PtyPair() { HangUp(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // Closes the master: the device side sees the line hang up.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  bool Write(const void* data, size_t n) const {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
      ssize_t k = write(master_, p, n);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && errno == EAGAIN) {
        pollfd pf{master_, POLLOUT, 0};
        poll(&pf, 1, 1000);
        continue;
      }
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }
  // Exactly n bytes, or false if they did not come within `timeoutMs` of each other.
  bool Read(void* data, size_t n, int timeoutMs = 5000) const {
    uint8_t* p = static_cast<uint8_t*>(data);
    while (n > 0) {
      pollfd pf{master_, POLLIN, 0};
      if (poll(&pf, 1, timeoutMs) <= 0) return false;
      ssize_t k = read(master_, p, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace ce::testing
