#include "serial_greeting.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"

namespace rapi::serial {

bool SetLine(int fd, std::string* why) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    *why = ce::ErrnoText("not a serial line", errno);
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  if (cfsetispeed(&t, B115200) != 0 || cfsetospeed(&t, B115200) != 0 || tcsetattr(fd, TCSANOW, &t) != 0) {
    *why = ce::ErrnoText("cannot set the line to 115200", errno);
    return false;
  }
  return true;
}

bool Greet(int fd, ce::Deadline deadline, std::string* why) {
  const std::string_view word = kClientWord;
  std::string seen;
  while (seen.find(word) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    int ready = ce::PollUntil(p, deadline);
    if (ready == 0) {
      *why = "the terminal did not say CLIENT in time";
      return false;
    }
    char buffer[64];
    ssize_t n = ready < 0 ? -1 : ce::RetryOnInterrupt([&] { return read(fd, buffer, sizeof buffer); });
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) {
      *why = n == 0 ? "the line closed before the terminal said CLIENT" : ce::ErrnoText("reading the line", errno);
      return false;
    }
    seen.append(buffer, static_cast<size_t>(n));
    // Only the tail can still hold the start of the word.
    if (seen.size() > 256) seen.erase(0, seen.size() - word.size());
  }
  if (!ce::WriteAll(fd, std::string_view(kServerAnswer), ce::IoLimit::Until(deadline)).done()) {
    *why = ce::ErrnoText("answering CLIENTSERVER", errno);
    return false;
  }
  return true;
}

std::vector<std::string> PppCommand(const PppOptions& options) {
  std::vector<std::string> command = {options.pppd, "115200", "nodetach", "noauth", "local",
                                       "nodefaultroute", "noipdefault", options.local + ":" + options.remote,
                                       "ipparam", kPppIpParam};
  if (!options.linkName.empty()) {
    command.push_back("linkname");
    command.push_back(options.linkName);
  }
  return command;
}

}  // namespace rapi::serial
