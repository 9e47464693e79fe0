#pragma once
// The one Remote API connection of the process: the background attempt started by
// CeRapiInitEx, then request/answer exchanges over one socket with one reused buffer.
//
// Writes go behind: a file write is sent and the call returns before its answer, so several
// blocks are on the link at once and a slow round trip does not stall the copy. The terminal
// answers in order; the answers are read when the window of writes in flight is full and
// before any other request. A refused write is kept against its handle and reported by the
// next write on that handle and by its close.
//
// Every call is bounded as a whole: one deadline ($RAPI_CALL_TIMEOUT_MS from its start) for its
// sends, the answers still due before it and its own answer, however each byte trickles in.
// A call that runs out cuts the link (the frames are out of step then) and fails with
// kErrorTimeout; the calls after it fail with kErrorNotConnected. The answers of writes behind
// count toward the call that reads them, so the window must cross the link within the deadline.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "ce/deadline.h"
#include "ce/unique_fd.h"
#include "rapi/rapi.h"
#include "rapi_socket_io.h"
#include "rapi_wire.h"

namespace rapi {

struct Answer {
  int32_t result = 0;
  uint32_t lastError = 0;
  wire::Reader fields{std::span<const uint8_t>()};
};

class Session {
 public:
  static Session& Instance();

  int32_t Init(RapiInit* init);
  int32_t Uninit();

  // The request body is written by `build` into the span it is given; false from `build`
  // means the arguments do not fit. Returns false (last error set) when no connection is
  // open or the exchange failed; the connection is then closed.
  template <typename Build>
  bool Call(Build&& build, Answer* answer) {
    std::lock_guard lock(mutex_);
    if (!connected_) return Fail(kErrorNotConnected);
    const ce::Deadline deadline = ce::Deadline::After(callTimeout_);
    if (!Settle(deadline)) return false;
    wire::Writer writer(std::span<uint8_t>(buffer_).subspan(wire::kLengthSize));
    build(writer);
    if (!writer.ok()) return Fail(kErrorInvalidParameter);
    return Exchange(writer.used(), answer, deadline);
  }

  // Sends `size` bytes to `file` as write requests of at most wire::kMaxBlob bytes without
  // waiting for their answers (beyond what the window allows). False (last error set) when a
  // write on `file` was refused (known before the call: nothing is sent; found during it: its
  // pieces may have gone), the link failed, or no connection is open.
  bool WriteBehind(uint32_t file, const uint8_t* data, uint32_t size);
  // CloseHandle: every answer still due is read first. False (last error set) when the close
  // failed or a write on `object` was refused since it was opened.
  bool Close(uint32_t object);

  uint32_t LastError() const { return lastError_; }
  void SetLastError(uint32_t code) { lastError_ = code; }

 private:
  Session();
  ~Session();
  bool Fail(uint32_t code);
  bool Exchange(size_t requestSize, Answer* answer, ce::Deadline deadline);  // mutex_ held
  // Reads the answer of the oldest write in flight; false when the link failed.  mutex_ held
  bool ReadWriteAnswer(ce::Deadline deadline);
  // Reads every answer still due; false when the link failed.  mutex_ held
  bool Settle(ce::Deadline deadline);
  // Closes the link for good; the error is kErrorTimeout when `why` says the deadline passed.
  bool LinkFailed(FrameStatus why);  // mutex_ held
  // False (last error set) when a write on `file` was refused and not reported by a close yet.
  bool FileIntact(uint32_t file);
  void Attempt(RapiInit* init, int sock, int cancelFd, int eventFd, std::chrono::milliseconds timeout);
  void CloseAll();  // mutex_ not held, attempt joined

  std::mutex mutex_;
  std::thread attempt_;
  ce::UniqueFd sock_;
  ce::UniqueFd cancelFd_;
  ce::UniqueFd eventFd_;
  bool active_ = false;
  bool cancelled_ = false;
  bool connected_ = false;
  uint32_t lastError_ = 0;
  std::chrono::milliseconds callTimeout_{kRapiDefaultCallTimeoutMs};
  std::vector<uint8_t> buffer_;  // made once: request, then answer

  struct WriteInFlight {
    uint32_t file;
    uint32_t size;
  };
  std::deque<WriteInFlight> inFlight_;   // oldest first, as the terminal answers
  size_t bytesInFlight_ = 0;
  size_t writeBehindBytes_ = 0;          // 0: every write waits for its answer
  std::map<uint32_t, uint32_t> refused_;  // file handle -> error of its first refused write
};

}  // namespace rapi
