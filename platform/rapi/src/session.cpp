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

#include "rapi_socket_io.h"

namespace rapi {
namespace {

// Bytes of writes that may await their answers; from the environment, else the default.
size_t WriteBehindBytes() {
  const char* text = std::getenv(kRapiWriteBehindVariable);
  if (text == nullptr || *text == '\0') return kRapiDefaultWriteBehind;
  char* end = nullptr;
  unsigned long long bytes = std::strtoull(text, &end, 10);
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

// Waits until `fd` is ready for `events` or the cancel event fires; false on cancel or failure.
bool WaitReady(int fd, short events, int cancelFd) {
  pollfd fds[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

void Signal(int eventFd) {
  uint64_t one = 1;
  (void)!write(eventFd, &one, sizeof one);
}

}  // namespace

Session& Session::Instance() {
  static Session session;
  return session;
}

Session::Session() : buffer_(wire::kLengthSize + wire::kMaxFrame) {}

Session::~Session() { Uninit(); }

int32_t Session::Init(RapiInit* init) {
  if (init == nullptr || init->cbSize != sizeof(RapiInit)) return kEInvalidArg;
  Uninit();
  const char* text = std::getenv(kRapiEndpointVariable);
  sockaddr_in address{};
  if (!ParseEndpoint(text != nullptr && *text != '\0' ? text : kRapiDefaultEndpoint, &address))
    return kEInvalidArg;

  ce::UniqueFd ownedSock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  ce::UniqueFd ownedCancel(eventfd(0, EFD_CLOEXEC));
  ce::UniqueFd ownedEvent(eventfd(0, EFD_CLOEXEC));
  if (!ownedSock || !ownedCancel || !ownedEvent) return kEFail;
  const int sock = ownedSock.get(), cancelFd = ownedCancel.get(), eventFd = ownedEvent.get();
  init->heRapiInit = static_cast<uint32_t>(eventFd);
  init->hrRapiInit = 0;
  int rc = connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  bool refusedNow = rc != 0 && errno != EINPROGRESS;

  std::lock_guard lock(mutex_);
  sock_ = std::move(ownedSock);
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
  if (refusedNow) {
    init->hrRapiInit = kEFail;
    Signal(eventFd);
  } else {
    attempt_ = std::thread(&Session::Attempt, this, init, sock, cancelFd, eventFd, callTimeout_);
  }
  return kSOk;
}

void Session::Attempt(RapiInit* init, int sock, int cancelFd, int eventFd, std::chrono::milliseconds timeout) {
  int32_t hr = kEFail;
  uint8_t frame[wire::kLengthSize + 64];
  int soError = 0;
  socklen_t len = sizeof soError;
  if (WaitReady(sock, POLLOUT, cancelFd) && getsockopt(sock, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 &&
      soError == 0) {
    // Requests go out whole and at once, however many are still unanswered.
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    frame[wire::kLengthSize] = static_cast<uint8_t>(wire::Op::Hello);
    // The terminal answers the greeting when it is ready; until then the cancel event may end the
    // wait. Once it answers, the answer is bounded as any other; CeRapiUninit cuts it short.
    if (SendFrame(sock, frame, 1, ce::IoLimit::Within(timeout)) && WaitReady(sock, POLLIN, cancelFd)) {
      long size = RecvFrame(sock, frame, ce::IoLimit::Within(timeout));
      if (size >= static_cast<long>(wire::kAnswerHeaderSize))
        hr = static_cast<int32_t>(wire::GetLE32(frame));
    }
  }
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  init->hrRapiInit = hr;
  connected_ = hr >= 0;
  Signal(eventFd);
}

int32_t Session::Uninit() {
  {
    std::lock_guard lock(mutex_);
    if (!active_) return kSOk;
    cancelled_ = true;
    connected_ = false;
    Signal(cancelFd_.get());
    shutdown(sock_.get(), SHUT_RDWR);  // ends an answer the attempt is reading
  }
  if (attempt_.joinable()) attempt_.join();
  CloseAll();
  return kSOk;
}

void Session::CloseAll() {
  std::lock_guard lock(mutex_);
  sock_.reset();
  cancelFd_.reset();
  eventFd_.reset();
  active_ = false;
}

bool Session::Fail(uint32_t code) {
  lastError_ = code;
  return false;
}

bool Session::LinkFailed(FrameStatus why) {
  // A broken link stays broken: later calls fail at once instead of waiting again.
  connected_ = false;
  shutdown(sock_.get(), SHUT_RDWR);
  inFlight_.clear();
  bytesInFlight_ = 0;
  return Fail(why == FrameStatus::kTimedOut ? kErrorTimeout : kErrorNotConnected);
}

bool Session::Exchange(size_t requestSize, Answer* answer, ce::Deadline deadline) {
  long size = -1;
  FrameStatus status = FrameStatus::kFailed;
  if (SendFrame(sock_.get(), buffer_, requestSize, ce::IoLimit::Until(deadline), &status))
    size = RecvFrame(sock_.get(), buffer_, ce::IoLimit::Until(deadline), &status);
  if (size < static_cast<long>(wire::kAnswerHeaderSize)) return LinkFailed(status);
  std::span<const uint8_t> body(buffer_.data(), static_cast<size_t>(size));
  answer->result = static_cast<int32_t>(wire::GetLE32(body.data()));
  answer->lastError = wire::GetLE32(body.data() + 4);
  answer->fields = wire::Reader(body.subspan(wire::kAnswerHeaderSize));
  lastError_ = answer->lastError;
  return true;
}

bool Session::ReadWriteAnswer(ce::Deadline deadline) {
  WriteInFlight write = inFlight_.front();
  inFlight_.pop_front();
  bytesInFlight_ -= write.size;
  FrameStatus status = FrameStatus::kFailed;
  long size = RecvFrame(sock_.get(), buffer_, ce::IoLimit::Until(deadline), &status);
  if (size < static_cast<long>(wire::kAnswerHeaderSize)) return LinkFailed(status);
  wire::Reader fields(std::span<const uint8_t>(buffer_.data(), static_cast<size_t>(size)));
  int32_t result = static_cast<int32_t>(fields.U32());
  uint32_t error = fields.U32();
  uint32_t written = fields.U32();
  // A count short of the block means the file has a hole: as bad as a refusal (and with no
  // error of its own, a write fault).
  if (result == 0 || !fields.ok() || written != write.size)
    refused_.emplace(write.file, error != 0 ? error : kErrorWriteFault);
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
  std::lock_guard lock(mutex_);
  if (!connected_) return Fail(kErrorNotConnected);
  if (!FileIntact(file)) return false;
  const ce::Deadline deadline = ce::Deadline::After(callTimeout_);
  uint32_t done = 0;
  do {
    uint32_t piece = std::min<uint32_t>(size - done, wire::kMaxBlob);
    wire::Writer writer(std::span<uint8_t>(buffer_).subspan(wire::kLengthSize));
    writer.U8(static_cast<uint8_t>(wire::Op::WriteFile));
    writer.U32(file);
    writer.Blob(data + done, piece);
    if (!writer.ok()) return Fail(kErrorInvalidParameter);
    FrameStatus status = FrameStatus::kFailed;
    if (!SendFrame(sock_.get(), buffer_, writer.used(), ce::IoLimit::Until(deadline), &status))
      return LinkFailed(status);
    inFlight_.push_back({file, piece});
    bytesInFlight_ += piece;
    while (!inFlight_.empty() && bytesInFlight_ > writeBehindBytes_)
      if (!ReadWriteAnswer(deadline)) return false;
    done += piece;
  } while (done < size);
  return FileIntact(file);
}

bool Session::Close(uint32_t object) {
  Answer answer;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::CloseHandle));
    w.U32(object);
  };
  if (!Call(build, &answer)) return false;
  std::lock_guard lock(mutex_);
  bool intact = FileIntact(object);
  refused_.erase(object);
  return intact && answer.result != 0;
}

}  // namespace rapi
