#include "link_context.h"

#include <poll.h>
#include <sys/socket.h>

#include "ce/host_port.h"

namespace rapi::link {

void LinkLog::Line(const std::string& text) {
  if (out_ == nullptr) return;
  ce::MutexLock lock(mutex_);
  std::fprintf(out_, "rapi-link-manager: %s\n", text.c_str());
  std::fflush(out_);
}

bool LiveSockets::Add(int fd) {
  ce::MutexLock lock(mutex_);
  if (stopping_) return false;
  fds_.insert(fd);
  return true;
}

void LiveSockets::Remove(int fd) {
  ce::MutexLock lock(mutex_);
  fds_.erase(fd);
}

void LiveSockets::ShutDownAll() {
  ce::MutexLock lock(mutex_);
  stopping_ = true;
  for (int fd : fds_) shutdown(fd, SHUT_RDWR);
}

WaitOutcome WaitReadable(const LinkContext& context, int fd, ce::Deadline deadline) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {context.stopFd, POLLIN, 0}};
  int ready = ce::PollUntil(fds, deadline);
  if (ready < 0 || fds[1].revents != 0) return WaitOutcome::kStopped;
  return ready == 0 ? WaitOutcome::kTimedOut : WaitOutcome::kReady;
}

std::string AddressText(const sockaddr_in& address) { return ce::FormatIpv4(address); }

std::string PrintableText(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text;
}

}  // namespace rapi::link
