#pragma once
// Base of the link kinds. A kind supplies five operations (Connect, Receive, Send, Open,
// Close); the base runs Connect on a connect thread of its own and signals the connected event
// when it succeeds.
//
// Threads: Connect runs on the connect thread; every other operation on the caller's thread,
// one exchange at a time. A Connect that blocks must also watch WakeFd() and give up (fail) when
// it becomes readable: that is how StopTransport ends a connect thread without killing it; and
// none of its waits outlasts ConnectDeadline(). While the thread runs it owns the link: Open
// goes through OpenLink, which ends it first.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "ce/deadline.h"
#include "ce/unique_fd.h"
#include "manual_reset_event.h"
#include "qdx_ce.h"

namespace qdx {

// SetPortNum's kinds.
enum class TransportKind : int {
  Infrared = QDX_TRANSPORT_INFRARED,
  Serial = QDX_TRANSPORT_SERIAL,
  Tcp = QDX_TRANSPORT_TCP,
  Bluetooth = QDX_TRANSPORT_BLUETOOTH,
};

constexpr uint32_t kDefaultTimeoutMs = 3000000;
// A peer that refused the connection is tried again after this pause, until the timeout.
constexpr uint32_t kConnectRetryPauseMs = 250;
constexpr size_t kErrorTextSize = 1000;

class Transport {
 public:
  Transport();
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // On the connect thread: makes the link.
  virtual bool Connect() = 0;
  // Places 1..capacity bytes and reports how many; fails on error, timeout or a closed link.
  virtual bool Receive(uint8_t* buffer, size_t capacity, size_t* count) = 0;
  // Sends all `count` bytes or fails.
  virtual bool Send(const uint8_t* data, size_t count) = 0;
  // Sends bytes that more bytes follow at once (a frame's length word); a kind may hold them
  // back to leave together with the next Send. Still a write of its own.
  virtual bool SendLeading(const uint8_t* data, size_t count) { return Send(data, count); }
  // Prepares the link; on failure nothing stays open. Called through OpenLink, never while a
  // connect thread runs.
  virtual bool Open() = 0;
  // Releases whatever is still held; always succeeds.
  virtual bool Close() = 0;

  virtual TransportKind Kind() const = 0;
  // The kind's share of SetPortNum; false (nothing changed) for a value it refuses.
  virtual bool SetPortParameter(uint32_t parameter) = 0;
  // SetConnectTimeout; a kind with a timeout of its own overrides this to keep it.
  virtual void SetTimeout(uint32_t milliseconds) { timeout_ = milliseconds; }
  uint32_t Timeout() const { return timeout_; }

  // Ends a connect thread that still runs (it owns the link while it runs), then Opens.
  bool OpenLink();
  // Starts the connect thread; false if it could not be started. A kind may try again within
  // the timeout from here (see PauseBeforeRetry).
  bool StartConnectThread();
  // True as soon as connected within `milliseconds`; false once they have passed.
  bool WaitConnected(uint32_t milliseconds);
  // Whether the link is made: from then on the connect thread has let go of it.
  bool LinkMade() { return connected_.IsSet(); }
  // Ends the connect thread if it still runs, resets the connected event, Closes.
  bool StopTransport();
  // Receives exactly `count` bytes, in as many pieces as they come; fails once a deadline set
  // below has passed.
  bool ReadExact(uint8_t* buffer, size_t count);
  // Bounds the rest of a frame: no wait of Receive outlasts `milliseconds` from the frame's first
  // byte (from now, unless the kind noted when it came), however the bytes trickle in.
  // ClearDeadline when the frame is whole.
  void SetDeadlineIn(uint32_t milliseconds);
  void ClearDeadline() {
    deadline_ = ce::Deadline::Never();
    firstByte_.reset();
  }

  const char* ErrorText() const { return errorText_; }
  // Tests: called on the connect thread after each connect attempt with 0 (connected) or its
  // errno. Set while no connect thread runs.
  void ObserveAttempts(std::function<void(int error)> observer) { observer_ = std::move(observer); }

 protected:
  void SetErrorText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // What the next Receive may wait: the timeout, or what is left before the deadline rounded up
  // to whole seconds (the socket kinds wait in whole seconds; a frame in time sees the waits it
  // always saw).
  uint32_t ReceiveWaitMs() const;
  // The same bound as a deadline, for a kind that waits in milliseconds: the timeout from now or
  // the frame's deadline, whichever comes first.
  ce::Deadline ReceiveDeadline() const;
  // A kind whose Receive waits on after the first byte has come (a serial read's interval) says
  // when it came, so that a frame's deadline counts from there; kept only while no frame
  // deadline is set.
  void NoteFirstByte(ce::Deadline::Clock::time_point when) {
    if (deadline_.never()) firstByte_ = when;
  }
  // Readable once StopTransport has asked a running Connect to give up.
  int WakeFd() const { return wakeFd_.get(); }
  // The end of the connect thread's time: the timeout counted from StartConnectThread. No wait
  // of Connect outlasts it.
  ce::Deadline ConnectDeadline() const { return connectUntil_; }
  // For a Connect whose attempt failed in a way a later one may not: waits `pauseMs`; false
  // (no more attempts) once StopTransport has asked the thread to end, or when the pause would
  // end past ConnectDeadline.
  bool PauseBeforeRetry(uint32_t pauseMs);
  void NoteAttempt(int error) {
    if (observer_) observer_(error);
  }
  // Asks a running connect thread to give up and waits for it. A kind's destructor calls this
  // first, since the thread uses the kind's own fields.
  void EndConnectThread();

 private:
  void RunConnectThread();
  void ClearWake();

  ManualResetEvent connected_;
  std::thread connectThread_;
  std::atomic<bool> threadEnded_{true};
  std::mutex lock_;  // held while setting the event and while asking the thread to end
  char errorText_[kErrorTextSize] = {};
  uint32_t timeout_ = kDefaultTimeoutMs;
  ce::UniqueFd wakeFd_;
  ce::Deadline deadline_ = ce::Deadline::Never();
  std::optional<ce::Deadline::Clock::time_point> firstByte_;
  std::function<void(int error)> observer_;
  ce::Deadline connectUntil_ = ce::Deadline::Never();  // written before the thread starts
};

}  // namespace qdx
