#include "rapi/device_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rapi/accept_back_off.h"
#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/tcp_listener.h"
#include "rapi/handshake_layout.h"
#include "rapi/link_io.h"
#include "rapi/password_code.h"

namespace rapi::device {
namespace {

using namespace rapi::link;

bool Fail(std::string* why, const std::string& what, const ce::IoResult& r) {
  *why = what + ": " + IoText(r);
  return false;
}

}  // namespace

DeviceLink::DeviceLink(DeviceLinkOptions options, SessionHandler onSession)
    : options_(std::move(options)), onSession_(std::move(onSession)) {}

DeviceLink::~DeviceLink() { Unplug(); }

bool DeviceLink::Plug(std::string* why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = ce::ErrnoText("pipe", errno);
    return false;
  }
  stopRead_.reset(fds[0]);
  stopWrite_.reset(fds[1]);
  if (options_.style == LinkStyle::kOlder && !sessionListener_ && !Listen(why)) return false;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr = options_.source;
  int error = 0;
  control_ = ConnectTcp(options_.manager, &from, ce::Deadline::After(options_.timeout), &error);
  if (!control_) {
    *why = ce::ErrnoText("cannot reach the PC", error);
    return false;
  }
  bool said = options_.style == LinkStyle::kWm5 ? Wm5Hello(why) : OlderHello(why);
  if (!said) return false;
  ce::MutexLock lock(mutex_);
  if (options_.style == LinkStyle::kWm5) {
    Spawn([this] { RunWm5(); });
  } else {
    Spawn([this] { RunOlder(); });
    Spawn([this] { AcceptOlderSessions(); });
  }
  return true;
}

bool DeviceLink::Listen(std::string* why) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = options_.source;
  at.sin_port = htons(options_.sessionPort);
  ce::TcpListener listener = ce::ListenTcp(at, 16);
  if (!listener.fd) {
    *why = ce::ErrnoText("cannot take sessions", listener.error);
    return false;
  }
  sessionPort_ = listener.port();
  sessionListener_ = std::move(listener.fd);
  return true;
}

bool DeviceLink::Wm5Hello(std::string* why) {
  const int fd = control_.get();
  ce::IoLimit limit = ce::IoLimit::Within(options_.timeout);
  uint32_t answer = 0;
  ce::IoResult r = WriteU32s(fd, {kRequestHello}, limit);
  if (!r.done() || !(r = ReadU32(fd, &answer, limit)).done()) return Fail(why, "request 0", r);
  if (answer != kHelloAnswer) {
    *why = "request 0 answered " + std::to_string(answer);
    return false;
  }
  if (!(r = WriteU32s(fd, {kRequestVersions}, limit)).done()) return Fail(why, "request 6", r);
  for (uint32_t expected : kVersionsAnswer) {
    if (!(r = ReadU32(fd, &answer, limit)).done()) return Fail(why, "request 6", r);
    if (answer != expected) {
      *why = "request 6 answered " + std::to_string(answer);
      return false;
    }
  }
  DeviceInfo info = options_.info;
  info.passwordKey = options_.lock == DeviceLock::kNone             ? kKeyNone
                     : options_.lock == DeviceLock::kUnlockOnDevice ? kKeyUnlockOnDevice
                                                                    : options_.passwordKey;
  std::vector<uint8_t> bytes = options_.rawInfo ? *options_.rawInfo : EncodeDeviceInfo(info);
  uint32_t length = options_.rawLength.value_or(static_cast<uint32_t>(bytes.size()));
  if (!(r = WriteU32s(fd, {kRequestInfo, length}, limit)).done() || !(r = ce::WriteAll(fd, bytes, limit)).done()) {
    return Fail(why, "device information", r);
  }
  return true;
}

bool DeviceLink::OlderHello(std::string* why) {
  const int fd = control_.get();
  ce::IoLimit limit = ce::IoLimit::Within(options_.timeout);
  std::vector<uint8_t> packet = options_.rawInfo ? *options_.rawInfo : EncodeOlderInfo(options_.olderInfo);
  ce::IoResult r = WriteU32s(fd, {kOlderEmptyHeader}, limit);
  if (r.done() && options_.lock == DeviceLock::kPassword) {
    r = WriteU32s(fd, {kOlderChallengeMin | options_.passwordKey}, limit);
  }
  if (r.done()) r = WriteU32s(fd, {options_.rawLength.value_or(static_cast<uint32_t>(packet.size()))}, limit);
  if (r.done()) r = ce::WriteAll(fd, packet, limit);
  return r.done() || Fail(why, "information packet", r);
}

DeviceLink::Verdict DeviceLink::CheckPassword(int fd, bool wideVerdict, ce::IoLimit limit) {
  uint16_t length = 0;
  if (!ReadU16(fd, &length, limit).done()) return Verdict::kFailed;
  std::vector<uint8_t> encoded(length);
  if (!ce::ReadExact(fd, encoded, ce::IoLimit::Within(options_.timeout)).done()) return Verdict::kFailed;
  std::optional<std::string> given = DecodePassword(encoded, options_.passwordKey);
  const bool accepted = given && *given == options_.password;
  Update([&](DeviceLinkStatus& s) {
    ++s.passwordsTried;
    if (!accepted) ++s.passwordsRefused;
  });
  ce::IoResult r = wideVerdict ? ce::WriteAll(fd, std::vector<uint8_t>{accepted ? uint8_t{1} : uint8_t{0}, 0}, limit)
                               : ce::WriteAll(fd, std::vector<uint8_t>{accepted ? uint8_t{1} : uint8_t{0}}, limit);
  if (!r.done()) return Verdict::kFailed;
  return accepted ? Verdict::kAccepted : Verdict::kRefused;
}

// The PC may try again after a refusal; the device waits for as long as it stays.
bool DeviceLink::AwaitPassword(int fd) {
  for (;;) {
    switch (CheckPassword(fd, true, ce::IoLimit::None())) {
      case Verdict::kAccepted: return true;
      case Verdict::kRefused: continue;
      case Verdict::kFailed: break;
    }
    Update([](DeviceLinkStatus& s) { s.ended = "no password came"; });
    return false;
  }
}

void DeviceLink::RunWm5() {
  const int fd = control_.get();
  ce::IoLimit limit = ce::IoLimit::Within(options_.timeout);
  std::string ended;
  if (options_.lock == DeviceLock::kUnlockOnDevice) {
    uint32_t ask = 0;
    if (!ReadU32(fd, &ask, ce::IoLimit::None()).done() || ask != kUnlockAsk) {
      Update([](DeviceLinkStatus& s) { s.ended = "no unlock ask"; });
      return;
    }
    Update([](DeviceLinkStatus& s) { s.unlockAsked = true; });
    {
      ce::MutexLock lock(mutex_);
      lock.Wait(changed_, [this]() CE_REQUIRES(mutex_) { return unlocked_ || unplugged_; });
      if (unplugged_) return;
    }
    uint32_t confirm = 1, trailer = 0;
    if (!WriteU32s(fd, {kUnlockDone}, limit).done() || !ReadU32(fd, &confirm, limit).done() ||
        !ReadU32(fd, &trailer, limit).done() || confirm != kUnlockConfirm || trailer != kUnlockTrailer) {
      Update([](DeviceLinkStatus& s) { s.ended = "the unlock was not confirmed with 0, 0x0c"; });
      return;
    }
  } else if (options_.lock == DeviceLock::kPassword && !AwaitPassword(fd)) {
    return;
  }
  Update([](DeviceLinkStatus& s) { s.connected = true; });
  for (;;) {
    uint32_t words[3];
    ce::IoResult r;
    for (uint32_t& w : words) {
      if (!(r = ReadU32(fd, &w, ce::IoLimit::None())).done()) break;
    }
    if (!r.done()) {
      Update([&](DeviceLinkStatus& s) { s.ended = IoText(r); });
      return;
    }
    if (words[0] != kSessionRequest || words[1] != kSessionRequestSecond) continue;
    const uint32_t id = words[2];
    ce::MutexLock lock(mutex_);
    if (unplugged_) return;
    Spawn([this, id] { OpenWm5Session(id); });
  }
}

void DeviceLink::OpenWm5Session(uint32_t id) {
  if (options_.sessionDelay.count() > 0) {
    pollfd stop{stopRead_.get(), POLLIN, 0};
    if (ce::PollUntil(stop, ce::Deadline::After(options_.sessionDelay)) != 0) return;  // unplugged meanwhile
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr = options_.source;
  int error = 0;
  ce::UniqueFd session = ConnectTcp(options_.manager, &from, ce::Deadline::After(options_.timeout), &error);
  if (!session || !WriteU32s(session.get(), {id}, ce::IoLimit::Within(options_.timeout)).done()) return;
  Hand(std::move(session));
}

void DeviceLink::RunOlder() {
  const int fd = control_.get();
  if (options_.lock == DeviceLock::kPassword && !AwaitPassword(fd)) return;
  Update([](DeviceLinkStatus& s) { s.connected = true; });
  for (;;) {
    uint32_t value = 0;
    ce::IoResult r = ReadU32(fd, &value, ce::IoLimit::None());
    if (!r.done()) {
      Update([&](DeviceLinkStatus& s) { s.ended = IoText(r); });
      return;
    }
    if (value != kOlderPing) continue;
    bool answer = false;
    Update([&](DeviceLinkStatus& s) CE_REQUIRES(mutex_) {
      ++s.pingsSeen;
      answer = answerPings_;
    });
    if (answer) WriteU32s(fd, {kOlderPing}, ce::IoLimit::Within(options_.timeout));
  }
}

void DeviceLink::AcceptOlderSessions() {
  AcceptBackOff backOff;
  for (;;) {
    pollfd fds[2] = {{sessionListener_.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
    if (ce::PollUntil(fds, ce::Deadline::Never()) < 0 || fds[1].revents != 0) return;
    ce::UniqueFd session(accept4(sessionListener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (int error = errno; !session && AcceptBackOff::Shortage(error)) {
      // Out of descriptors the listener stays readable: wait for one to be freed, not spin.
      bool first = false;
      std::chrono::milliseconds wait = backOff.Next(&first);
      if (first) Update([](DeviceLinkStatus& s) { ++s.acceptShortages; });
      pollfd stop{stopRead_.get(), POLLIN, 0};
      if (ce::PollUntil(stop, ce::Deadline::After(wait)) != 0) return;
      continue;
    }
    if (!session) continue;
    backOff.Succeeded();
    ce::MutexLock lock(mutex_);
    if (unplugged_) return;
    Spawn([this, fd = std::make_shared<ce::UniqueFd>(std::move(session))] {
      if (options_.lock == DeviceLock::kPassword &&
          CheckPassword(fd->get(), false, ce::IoLimit::Within(options_.timeout)) != Verdict::kAccepted) {
        return;
      }
      Hand(std::move(*fd));
    });
  }
}

void DeviceLink::Hand(ce::UniqueFd session) {
  const int raw = session.get();
  {
    ce::MutexLock lock(mutex_);
    if (unplugged_) return;
    liveSessions_.insert(raw);
    ++status_.sessions;
  }
  changed_.notify_all();
  onSession_(std::move(session));
  ce::MutexLock lock(mutex_);
  liveSessions_.erase(raw);
}

void DeviceLink::UnlockOnScreen() {
  {
    ce::MutexLock lock(mutex_);
    unlocked_ = true;
  }
  changed_.notify_all();
}

void DeviceLink::AnswerPings(bool answer) {
  ce::MutexLock lock(mutex_);
  answerPings_ = answer;
}

void DeviceLink::Spawn(std::function<void()> work) {
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (!*it->ended) {
      ++it;
      continue;
    }
    it->thread.join();
    it = threads_.erase(it);
  }
  auto ended = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back({std::thread([work = std::move(work), ended] {
                        work();
                        *ended = true;
                      }),
                      ended});
}

void DeviceLink::Unplug() {
  std::list<Worker> threads;
  {
    ce::MutexLock lock(mutex_);
    unplugged_ = true;
    if (stopWrite_) (void)!write(stopWrite_.get(), "x", 1);
    if (control_) shutdown(control_.get(), SHUT_RDWR);
    for (int fd : liveSessions_) shutdown(fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  changed_.notify_all();
  for (Worker& w : threads) w.thread.join();
  // Threads started while the first ones ended (none start once unplugged).
  std::list<Worker> late;
  {
    ce::MutexLock lock(mutex_);
    late.swap(threads_);
  }
  for (Worker& w : late) w.thread.join();
  control_.reset();
  sessionListener_.reset();
}

bool DeviceLink::Unplugged() const {
  ce::MutexLock lock(mutex_);
  return unplugged_;
}

DeviceLinkStatus DeviceLink::Status() const {
  ce::MutexLock lock(mutex_);
  return status_;
}

void DeviceLink::Update(const std::function<void(DeviceLinkStatus&)>& change) {
  {
    ce::MutexLock lock(mutex_);
    change(status_);
  }
  changed_.notify_all();
}

bool DeviceLink::WaitFor(const std::function<bool(const DeviceLinkStatus&)>& ready, ce::Deadline deadline) const {
  ce::MutexLock lock(mutex_);
  for (;;) {
    if (ready(status_)) return true;
    if (deadline.Passed()) return false;
    if (deadline.never()) lock.Wait(changed_);
    else lock.WaitUntil(changed_, deadline.when());
  }
}

}  // namespace rapi::device
