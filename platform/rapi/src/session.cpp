#include "session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "rapi/link_client.h"

namespace rapi {
namespace {

constexpr size_t kRequestRoom = wire::kFrameHeaderSize + wire::kMaxDataBlock + 4096;
// The installer's calls answer a few numbers; a read answers at most one block.
constexpr size_t kAnswerRoom = wire::kMaxDataBlock + 4096;

// Bytes of writes that may await their answers; from the environment, else the default.
size_t WriteBehindBytes() {
  const char* text = std::getenv(kRapiWriteBehindVariable);
  if (text == nullptr || *text == '\0') return kRapiDefaultWriteBehind;
  char* end = nullptr;
  unsigned long long bytes = std::strtoull(text, &end, 10);
  // Text with trailing characters, such as "4k", gives the default, as does a number above 64 MiB;
  // "-1" wraps to a huge value and is caught by the same limit.
  if (*end != '\0' || bytes > kRapiMaxWriteBehind) return kRapiDefaultWriteBehind;
  return static_cast<size_t>(bytes);
}

// How long one call may take; from the environment, else the default.
std::chrono::milliseconds CallTimeout() {
  const char* text = std::getenv(kRapiCallTimeoutVariable);
  char* end = nullptr;
  unsigned long long ms = text == nullptr ? 0 : std::strtoull(text, &end, 10);
  if (text == nullptr || *text == '\0' || *end != '\0' || ms == 0 || ms > 3600000)
    return std::chrono::milliseconds(kRapiDefaultCallTimeoutMs);
  return std::chrono::milliseconds(ms);
}

// How long an ended session is kept for the next; from the environment, else the default.
std::chrono::milliseconds IdleKeep() {
  const char* text = std::getenv(kRapiIdleKeepVariable);
  char* end = nullptr;
  unsigned long long ms = text == nullptr ? 0 : std::strtoull(text, &end, 10);
  if (text == nullptr || *text == '\0' || *end != '\0' || ms > 3600000)
    return std::chrono::milliseconds(kRapiDefaultIdleKeepMs);
  return std::chrono::milliseconds(ms);
}

std::string Setting(const char* variable, std::string fallback) {
  const char* text = std::getenv(variable);
  return text != nullptr && *text != '\0' ? std::string(text) : fallback;
}

// The event stays readable until someone reads it, so a signal sent before the other side starts
// waiting is not lost.
void Signal(int eventFd) {
  uint64_t one = 1;
  (void)!write(eventFd, &one, sizeof one);
}

// A Win32 error carried in an HRESULT (HRESULT_FROM_WIN32); any other failure is a general one.
uint32_t ErrorOf(uint32_t hresult) {
  return (hresult & 0xFFFF0000u) == 0x80070000u ? (hresult & 0xFFFFu) : kErrorGenFailure;
}

int32_t HresultOf(uint32_t error) {
  return error == 0 ? kSOk : static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
}

// The link manager's refusal, by kind, for CeGetLastError (the texts are the manager's own).
uint32_t RefusalError(const std::string& why) {
  // `device "NAME": STATE`: the name is the device's own text, so only what follows it counts.
  if (why.starts_with("device \"")) {
    const size_t named = why.rfind("\": ");
    const std::string_view state = std::string_view(why).substr(named == std::string::npos ? why.size() : named + 3);
    if (state.starts_with("unlock it on the device")) return kErrorNotReady;
    if (state.starts_with("locked: ")) return kErrorInvalidPassword;
    return kErrorNotConnected;
  }
  auto has = [&](const char* part) { return why.find(part) != std::string::npos; };
  if (has("no link manager at") || has("no manager socket") || has("does not answer")) return kErrorServiceNotActive;
  if (has("unlock it on the device")) return kErrorNotReady;
  if (has("\": locked: ")) return kErrorInvalidPassword;
  if (has("no device ")) return kErrorDevNotExist;
  return kErrorNotConnected;
}

bool Cancelled(int cancelFd) {
  pollfd p{cancelFd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A session with nothing unread on it and not closed by the device.
bool Quiet(int fd) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return poll(&p, 1, 0) == 0;
}

}  // namespace

Session& Session::Instance() {
  static Session session;
  return session;
}

Session::Session() : request_(kRequestRoom), answer_(kAnswerRoom) {}

Session::~Session() { Uninit(); }

int32_t Session::Init(RapiInit* init) {
  if (init == nullptr || init->cbSize != sizeof(RapiInit)) return kEInvalidArg;
  Uninit();
  ce::UniqueFd ownedCancel(eventfd(0, EFD_CLOEXEC));
  ce::UniqueFd ownedEvent(eventfd(0, EFD_CLOEXEC));
  if (!ownedCancel || !ownedEvent) return kEFail;
  const int cancelFd = ownedCancel.get(), eventFd = ownedEvent.get();
  init->heRapiInit = static_cast<uint32_t>(eventFd);
  init->hrRapiInit = 0;

  ce::MutexLock lock(mutex_);
  cancelFd_ = std::move(ownedCancel);
  eventFd_ = std::move(ownedEvent);
  active_ = true;
  cancelled_ = false;
  connected_ = false;
  inFlight_.clear();
  bytesInFlight_ = 0;
  refused_.clear();
  writeBehindBytes_ = WriteBehindBytes();
  callTimeout_ = CallTimeout();
  idleKeep_ = IdleKeep();
  Idle wanted;
  wanted.socketPath = Setting(kRapiLinkSocketVariable, link::DefaultManagerSocket());
  wanted.selector = Setting(kRapiDeviceVariable, "");
  // The kept session goes along when it is for the device asked for; else it is ended.
  if (idle_.socket && idle_.socketPath == wanted.socketPath && idle_.selector == wanted.selector &&
      std::chrono::steady_clock::now() - idle_.keptAt < idleKeep_)
    wanted = std::move(idle_);
  idle_ = Idle{};
  attempt_ = std::thread(&Session::Attempt, this, init, cancelFd, eventFd, std::move(wanted));
  return kSOk;
}

bool Session::Reusable(const Idle& idle, int cancelFd, ce::Deadline deadline) const {
  if (!idle.socket || !Quiet(idle.socket.get())) return false;
  // The manager knows a device that has left before a quiet socket does.
  std::vector<link::ListedDevice> devices;
  std::string why;
  if (!link::ListDevices(idle.socketPath, deadline, &devices, &why, cancelFd)) return false;
  bool listed = false;
  for (const auto& d : devices)
    listed = listed || (d.guid == idle.guid && d.address == idle.address && d.name == idle.name && d.state == "connected");
  return listed && Answers(idle, cancelFd, deadline);
}

// One call on the kept session, ended by the deadline or the cancel event: a device that stopped
// answering (frozen, or gone without a word) is found here, within the caller's wait, instead of
// by its first call at the call's deadline.
bool Session::Answers(const Idle& idle, int cancelFd, ce::Deadline deadline) {
  const int fd = idle.socket.get();
  uint8_t frame[64];
  wire::FrameWriter writer(frame);
  if (!wire::EncodeRequest(idle.dialect, wire::SystemMetricsRequest{0}, writer)) return false;
  if (!ce::WriteAll(fd, writer.Finish(), ce::IoLimit::Until(deadline)).done()) return false;
  pollfd waits[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
  if (ce::PollUntil(waits, deadline) <= 0 || waits[1].revents != 0) return false;
  uint8_t body[64];
  long size = RecvFrame(fd, body, ce::IoLimit::Until(deadline));
  wire::ResultAnswer a;
  return size >= 0 && wire::DecodeAnswer(idle.dialect, std::span<const uint8_t>(body, static_cast<size_t>(size)), &a).ok();
}

void Session::Attempt(RapiInit* init, int cancelFd, int eventFd, Idle wanted) {
  const ce::Deadline deadline = ce::Deadline::After(callTimeout_);
  int32_t hr = kEFail;
  uint32_t error = kErrorNotConnected;
  Idle got;
  if (Reusable(wanted, cancelFd, deadline)) {
    got = std::move(wanted);
    hr = kSOk;
  } else if (Cancelled(cancelFd)) {
    wanted.socket.reset();  // out of step, or asked to stop: nothing more is asked
  } else {
    wanted.socket.reset();
    link::ClientSession session;
    std::string why;
    if (link::OpenDeviceSession(wanted.socketPath, wanted.selector, deadline, &session, &why, cancelFd) &&
        (session.dialect == "RAPI1" || session.dialect == "RAPI2")) {
      // Requests go out whole and at once, however many are still unanswered.
      int one = 1;
      setsockopt(session.socket.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      got.socket = std::move(session.socket);
      got.watch = std::move(session.watch);
      got.dialect = session.dialect == "RAPI1" ? wire::Dialect::Rapi1 : wire::Dialect::Rapi2;
      got.socketPath = wanted.socketPath;
      got.selector = wanted.selector;
      got.guid = session.guid;
      got.address = session.address;
      got.name = session.name;
      hr = kSOk;
    } else if (!why.empty()) {
      error = RefusalError(why);
    }
  }
  ce::MutexLock lock(mutex_);
  if (cancelled_) return;  // `got` ends here
  init->hrRapiInit = hr;
  connected_ = hr >= 0;
  intact_ = connected_;
  lastError_ = connected_ ? 0 : error;
  rapiError_ = connected_ ? kSOk : hr;
  if (connected_) {
    sock_ = std::move(got.socket);
    dialect_ = got.dialect;
    current_ = std::move(got);
  }
  Signal(eventFd);
}

int32_t Session::Uninit() {
  {
    ce::MutexLock lock(mutex_);
    if (!active_) return kSOk;
    cancelled_ = true;
    Signal(cancelFd_.get());
  }
  if (attempt_.joinable()) attempt_.join();
  ce::MutexLock lock(mutex_);
  // A session in good order, every answer read, is kept for the next one on this device.
  if (idleKeep_.count() > 0 && connected_ && intact_ && Settle(ce::Deadline::After(callTimeout_)) &&
      refused_.empty() && sock_) {
    idle_ = std::move(current_);
    idle_.socket = std::move(sock_);
    idle_.dialect = dialect_;
    idle_.keptAt = std::chrono::steady_clock::now();
  }
  connected_ = false;
  sock_.reset();
  current_ = Idle{};
  cancelFd_.reset();
  eventFd_.reset();
  active_ = false;
  return kSOk;
}

bool Session::Fail(uint32_t code) {
  lastError_ = code;
  rapiError_ = HresultOf(code);
  return false;
}

bool Session::LinkFailed(FrameStatus why) {
  // A broken link stays broken: later calls fail at once instead of waiting again.
  connected_ = false;
  intact_ = false;
  shutdown(sock_.get(), SHUT_RDWR);
  inFlight_.clear();
  bytesInFlight_ = 0;
  // The manager tells why before it shuts a session; a device that went by itself closes the
  // session as the manager learns it, so an ended link waits a moment for the manager's word.
  const auto grace = std::chrono::milliseconds(why == FrameStatus::kTimedOut ? 0 : 500);
  if (!link::SessionEnded(current_.watch.get(), ce::Deadline::After(grace)).empty())
    return Fail(kErrorDeviceNotConnected);
  return Fail(why == FrameStatus::kTimedOut ? kErrorTimeout : kErrorNotConnected);
}

bool Session::Decoded(wire::Outcome outcome, uint32_t lastError) {
  if (outcome.ok()) {
    lastError_ = lastError;
    rapiError_ = kSOk;
    return true;
  }
  if (outcome.fault == wire::Fault::DeviceFailed) {
    lastError_ = ErrorOf(outcome.hresult);
    rapiError_ = static_cast<int32_t>(outcome.hresult);
    return false;
  }
  LinkFailed(FrameStatus::kFailed);
  return Fail(kErrorInvalidData);
}

bool Session::Exchange(std::span<const uint8_t> frame, ce::Deadline deadline, std::span<const uint8_t>* body) {
  FrameStatus status = FrameStatus::kFailed;
  ce::IoResult sent = ce::WriteAll(sock_.get(), frame, ce::IoLimit::Until(deadline));
  if (!sent.done()) return LinkFailed(sent.status == ce::IoStatus::kTimedOut ? FrameStatus::kTimedOut : status);
  long size = RecvFrame(sock_.get(), answer_, ce::IoLimit::Until(deadline), &status);
  if (size < 0) return LinkFailed(status);
  *body = std::span<const uint8_t>(answer_.data(), static_cast<size_t>(size));
  return true;
}

bool Session::ReadWriteAnswer(ce::Deadline deadline) {
  WriteInFlight write = inFlight_.front();
  inFlight_.pop_front();
  bytesInFlight_ -= write.size;
  FrameStatus status = FrameStatus::kFailed;
  long size = RecvFrame(sock_.get(), answer_, ce::IoLimit::Until(deadline), &status);
  if (size < 0) return LinkFailed(status);
  wire::WriteFileAnswer a;
  wire::Outcome outcome =
      wire::DecodeAnswer(dialect_, std::span<const uint8_t>(answer_.data(), static_cast<size_t>(size)), &a);
  if (!outcome.ok() && outcome.fault != wire::Fault::DeviceFailed) {
    LinkFailed(FrameStatus::kFailed);
    return Fail(kErrorInvalidData);
  }
  // A count short of the block means the file has a hole: as bad as a refusal (and with no
  // error of its own, a write fault).
  if (!outcome.ok()) {
    refused_.emplace(write.file, ErrorOf(outcome.hresult));
  } else if (a.result == 0 || a.written != write.size) {
    refused_.emplace(write.file, a.lastError != 0 ? a.lastError : kErrorWriteFault);
  }
  return true;
}

bool Session::Settle(ce::Deadline deadline) {
  while (!inFlight_.empty())
    if (!ReadWriteAnswer(deadline)) return false;
  return true;
}

bool Session::FileIntact(uint32_t file) {
  auto refused = refused_.find(file);
  if (refused == refused_.end()) return true;
  return Fail(refused->second);
}

bool Session::WriteBehind(uint32_t file, const uint8_t* data, uint32_t size) {
  ce::MutexLock lock(mutex_);
  if (!connected_) return Fail(kErrorNotConnected);
  if (!FileIntact(file)) return false;
  const ce::Deadline deadline = ce::Deadline::After(callTimeout_);
  uint32_t done = 0;
  do {
    uint32_t piece = std::min<uint32_t>(size - done, wire::kMaxDataBlock);
    wire::FrameWriter writer(request_);
    if (!wire::EncodeRequest(dialect_, wire::WriteFileRequest{file, {data + done, piece}}, writer))
      return Fail(kErrorInvalidParameter);
    ce::IoResult sent = ce::WriteAll(sock_.get(), writer.Finish(), ce::IoLimit::Until(deadline));
    if (!sent.done()) return LinkFailed(sent.status == ce::IoStatus::kTimedOut ? FrameStatus::kTimedOut : FrameStatus::kFailed);
    inFlight_.push_back({file, piece});
    bytesInFlight_ += piece;
    while (!inFlight_.empty() && bytesInFlight_ > writeBehindBytes_)
      if (!ReadWriteAnswer(deadline)) return false;
    done += piece;
  } while (done < size);
  return FileIntact(file);
}

bool Session::Close(uint32_t object) {
  wire::ResultAnswer answer;
  if (!Call(wire::CloseHandleRequest{object}, &answer)) return false;
  ce::MutexLock lock(mutex_);
  bool intact = FileIntact(object);
  refused_.erase(object);
  return intact && answer.result != 0;
}

}  // namespace rapi
