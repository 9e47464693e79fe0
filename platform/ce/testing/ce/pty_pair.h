#pragma once
// A pseudo-terminal pair standing for a serial cable: the code under test opens the device
// `path()`; the test speaks through `master()`, raw. Closing the master hangs up the line.

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "ce/descriptor_io.h"
#include "ce/unique_fd.h"

namespace ce::testing {

class PtyPair {
 public:
  PtyPair() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (!master_ || grantpt(master()) != 0 || unlockpt(master()) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master(), name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
    path_ = name;
    termios t{};
    tcgetattr(master(), &t);
    cfmakeraw(&t);
    tcsetattr(master(), TCSANOW, &t);
  }

  const std::string& path() const { return path_; }
  int master() const { return master_.get(); }
  // Closes the master: the device side sees the line hang up.
  void HangUp() { master_.reset(); }

  // The master blocks while the line's buffer is full.
  bool Write(const void* data, size_t n) const {
    return ce::WriteAll(master(), {static_cast<const uint8_t*>(data), n}).done();
  }
  // Exactly n bytes, or false if they did not come within `timeoutMs` of each other.
  bool Read(void* data, size_t n, int timeoutMs = 5000) const {
    return ce::ReadExact(master(), {static_cast<uint8_t*>(data), n},
                         ce::IoLimit::EachWait(std::chrono::milliseconds(timeoutMs)))
        .done();
  }

 private:
  ce::UniqueFd master_;
  std::string path_;
};

}  // namespace ce::testing
