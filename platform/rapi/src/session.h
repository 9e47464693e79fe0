#pragma once
// The one Remote API session of the process: asked of the PC's link manager by CeRapiInitEx
// (on a thread of its own), then the device's calls in its dialect over the socket the manager
// handed over, with one reused buffer each way.
//
// Writes go behind: a file write is sent and the call returns before its answer, so several
// blocks are on the link at once and a slow round trip does not stall the copy. The device
// answers in order; the answers are read when the window of writes in flight is full and
// before any other request. A refused write is kept against its handle and reported by the
// next write on that handle and by its close.
//
// Every call is bounded as a whole: one deadline ($RAPI_CALL_TIMEOUT_MS from its start) for its
// sends, the answers still due before it and its own answer, however each byte trickles in.
// A call that runs out cuts the link (the frames are out of step then) and fails with
// kErrorTimeout; the calls after it fail with kErrorNotConnected. The answers of writes behind
// count toward the call that reads them, so the window must cross the link within the deadline.
//
// A session ended in good order is kept idle for the next CeRapiInitEx on the same device, as
// long as the manager still lists that device and the device has not closed it: a window that
// asks whether the device is there twenty times a second opens no device connection for it.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ce/deadline.h"
#include "ce/mutex.h"
#include "ce/unique_fd.h"
#include "rapi/rapi.h"
#include "rapi/wire/calls.h"
#include "rapi/rapi_socket_io.h"

namespace rapi {

class Session {
 public:
  static Session& Instance();

  int32_t Init(RapiInit* init);
  int32_t Uninit();

  // One call: `request` out, its answer into `*answer` (which may refer to the session's buffer
  // until the next call). False (last error set) when no session is open, the request does not
  // fit, the device failed the call (RAPI1's HRESULT) or the link failed (then it is closed).
  template <class Request, class Answer>
  bool Call(const Request& request, Answer* answer) {
    ce::MutexLock lock(mutex_);
    if (!connected_) return Fail(kErrorNotConnected);
    const ce::Deadline deadline = ce::Deadline::After(callTimeout_);
    if (!Settle(deadline)) return false;
    wire::FrameWriter writer(request_);
    if (!wire::EncodeRequest(dialect_, request, writer)) return Fail(kErrorInvalidParameter);
    std::span<const uint8_t> body;
    if (!Exchange(writer.Finish(), deadline, &body)) return false;
    const wire::Outcome outcome = wire::DecodeAnswer(dialect_, body, answer);
    return Decoded(outcome, answer->lastError);
  }

  // Sends `size` bytes to `file` as write requests of at most wire::kMaxDataBlock bytes without
  // waiting for their answers (beyond what the window allows). False (last error set) when a
  // write on `file` was refused (known before the call: nothing is sent; found during it: its
  // pieces may have gone), the link failed, or no session is open.
  bool WriteBehind(uint32_t file, const uint8_t* data, uint32_t size);
  // CloseHandle: every answer still due is read first. False (last error set) when the close
  // failed or a write on `object` was refused since it was opened.
  bool Close(uint32_t object);

  uint32_t LastError() const { return lastError_; }
  int32_t RapiError() const { return rapiError_; }
  void SetLastError(uint32_t code) { lastError_ = code; }

 private:
  struct Idle {
    ce::UniqueFd socket;
    ce::UniqueFd watch;  // the manager's request connection, kept with the session
    wire::Dialect dialect = wire::Dialect::Rapi2;
    std::string socketPath, selector, guid, address, name;
    std::chrono::steady_clock::time_point keptAt;
  };

  Session();
  ~Session();
  bool Fail(uint32_t code);
  // The outcome of decoding an answer: the device's last error, its HRESULT, or a malformed
  // answer (which cuts the link: what follows cannot be trusted to be in step).
  bool Decoded(wire::Outcome outcome, uint32_t lastError) CE_REQUIRES(mutex_);
  // Sends `frame`, reads the answer's body.
  bool Exchange(std::span<const uint8_t> frame, ce::Deadline deadline, std::span<const uint8_t>* body)
      CE_REQUIRES(mutex_);
  // Reads the answer of the oldest write in flight; false when the link failed.
  bool ReadWriteAnswer(ce::Deadline deadline) CE_REQUIRES(mutex_);
  // Reads every answer still due; false when the link failed.
  bool Settle(ce::Deadline deadline) CE_REQUIRES(mutex_);
  // Closes the link for good; the error is kErrorDeviceNotConnected when the manager ended the
  // session (the device left), else kErrorTimeout when `why` says the deadline passed.
  bool LinkFailed(FrameStatus why) CE_REQUIRES(mutex_);
  // False (last error set) when a write on `file` was refused and not reported by a close yet.
  bool FileIntact(uint32_t file) CE_REQUIRES(mutex_);
  void Attempt(RapiInit* init, int cancelFd, int eventFd, Idle idle);
  // The kept session when it may serve `idle`'s device again; otherwise an invalid one.
  bool Reusable(const Idle& idle, int cancelFd, ce::Deadline deadline) const;
  static bool Answers(const Idle& idle, int cancelFd, ce::Deadline deadline);

  ce::Mutex mutex_;
  std::thread attempt_;
  ce::UniqueFd sock_ CE_GUARDED_BY(mutex_);
  ce::UniqueFd cancelFd_ CE_GUARDED_BY(mutex_);
  ce::UniqueFd eventFd_ CE_GUARDED_BY(mutex_);
  bool active_ CE_GUARDED_BY(mutex_) = false;
  bool cancelled_ CE_GUARDED_BY(mutex_) = false;
  bool connected_ CE_GUARDED_BY(mutex_) = false;
  bool intact_ CE_GUARDED_BY(mutex_) = false;  // no call failed on the link since it opened
  wire::Dialect dialect_ CE_GUARDED_BY(mutex_) = wire::Dialect::Rapi2;
  Idle current_ CE_GUARDED_BY(mutex_);  // who the open session is with (its socket is sock_)
  Idle idle_ CE_GUARDED_BY(mutex_);     // a session kept for the next CeRapiInitEx
  // Not guarded: CeGetLastError and CeRapiGetError read the errors without waiting out a call
  // in flight, and Init sets the durations before the attempt's thread starts.
  uint32_t lastError_ = 0;
  int32_t rapiError_ = 0;
  std::chrono::milliseconds callTimeout_{kRapiDefaultCallTimeoutMs};
  std::chrono::milliseconds idleKeep_{kRapiDefaultIdleKeepMs};
  std::vector<uint8_t> request_ CE_GUARDED_BY(mutex_);  // made once each
  std::vector<uint8_t> answer_ CE_GUARDED_BY(mutex_);

  struct WriteInFlight {
    uint32_t file;
    uint32_t size;
  };
  std::deque<WriteInFlight> inFlight_ CE_GUARDED_BY(mutex_);  // oldest first, as the device answers
  size_t bytesInFlight_ CE_GUARDED_BY(mutex_) = 0;
  size_t writeBehindBytes_ CE_GUARDED_BY(mutex_) = 0;  // 0: every write waits for its answer
  // file handle -> error of its first refused write
  std::map<uint32_t, uint32_t> refused_ CE_GUARDED_BY(mutex_);
};

}  // namespace rapi
