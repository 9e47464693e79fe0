/*
 * Runs a kind's blocking Connect on a second thread and bounds the waits for received bytes.
 * StartConnectThread clears the old wake request and the ended flag before the thread exists; the
 * thread sets the event on success and the flag last. OpenLink and StopTransport go through
 * EndConnectThread, which writes the wake descriptor and joins, so Open and Close run only once
 * the thread is gone.
 */
#include "transport.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace qdx {

Transport::Transport() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Transport::~Transport() {
  EndConnectThread();
}

void Transport::SetErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(errorText_, sizeof errorText_, format, args);
  va_end(args);
}

void Transport::ClearWake() {
  uint64_t value;
  if (wakeFd_) (void)!read(wakeFd_.get(), &value, sizeof value);
}

bool Transport::OpenLink() {
  EndConnectThread();
  return Open();
}

bool Transport::StartConnectThread() {
  if (connectThread_.joinable()) connectThread_.join();  // an earlier one that has ended
  // A wake request left unread by an earlier stop would make the new Connect give up at once.
  ClearWake();
  threadEnded_ = false;
  connectUntil_ = ce::Deadline::After(std::chrono::milliseconds(timeout_));
  try {
    connectThread_ = std::thread(&Transport::RunConnectThread, this);
  } catch (...) {
    threadEnded_ = true;
    return false;
  }
  return true;
}

void Transport::RunConnectThread() {
  connected_.Reset();
  if (Connect()) {
    std::lock_guard<std::mutex> guard(lock_);
    connected_.Set();
  }
  threadEnded_ = true;
}

bool Transport::WaitConnected(uint32_t milliseconds) { return connected_.Wait(milliseconds); }

bool Transport::PauseBeforeRetry(uint32_t pauseMs) {
  const ce::Deadline next = ce::Deadline::After(std::chrono::milliseconds(pauseMs));
  // With 100 ms left, a 250 ms pause is refused at once instead of being slept through.
  if (connectUntil_.when() < next.when()) return false;
  pollfd wake{WakeFd(), POLLIN, 0};
  return ce::PollUntil(wake, next) == 0;
}

void Transport::EndConnectThread() {
  if (!connectThread_.joinable()) return;
  if (!threadEnded_) {
    // Under the lock, so the request never lands while the thread is setting the event.
    std::lock_guard<std::mutex> guard(lock_);
    uint64_t one = 1;
    if (wakeFd_) (void)!write(wakeFd_.get(), &one, sizeof one);
  }
  connectThread_.join();
}

bool Transport::StopTransport() {
  EndConnectThread();
  // Reset only after the join: a thread just finishing could otherwise set the event again.
  connected_.Reset();
  return Close();
}

void Transport::SetDeadlineIn(uint32_t milliseconds) {
  const auto from = firstByte_.value_or(ce::Deadline::Clock::now());
  firstByte_.reset();
  deadline_ = ce::Deadline::At(from + std::chrono::milliseconds(milliseconds));
}

uint32_t Transport::ReceiveWaitMs() const {
  if (deadline_.never()) return timeout_;
  int64_t left = deadline_.LeftMs();
  if (left <= 0) return 0;
  // 1 ms left gives 1000 and 1001 ms gives 2000, unless the timeout is smaller.
  uint64_t rounded = (static_cast<uint64_t>(left) + 999) / 1000 * 1000;
  return static_cast<uint32_t>(std::min<uint64_t>(rounded, timeout_));
}

ce::Deadline Transport::ReceiveDeadline() const {
  return ce::Deadline::After(std::chrono::milliseconds(timeout_)).Sooner(deadline_);
}

bool Transport::ReadExact(uint8_t* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    // Checked before each piece, since a Receive that succeeds with a few bytes would otherwise
    // keep the loop going past the deadline.
    if (deadline_.Passed()) return false;
    size_t got = 0;
    if (!Receive(buffer + total, count - total, &got)) return false;
    total += got;
  }
  return true;
}

}  // namespace qdx
