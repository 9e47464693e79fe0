#pragma once
// The PC side of one exchange link: listens for the terminal, accepts it, and runs one request
// and its answer at a time in frames (big-endian length, then payload). Buffers are made once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ce/peer_allow_list.h"
#include "ce/unique_fd.h"

namespace qdx::peer {

// Waits up to waitSeconds (0: without limit) for a connection on `listener` that `allowed`
// admits (nullptr admits all); those it refuses are closed unread and the wait goes on. An
// accept that fails for a passing cause (EMFILE, ECONNABORTED, ...) is said once on standard
// error and tried again after a short pause. The accepted descriptor, or -1 with *error set
// (the time passed, or the listener is gone).
int AcceptTerminal(int listener, int waitSeconds, ce::PeerAllowList* allowed, std::string* error);

class PeerLink {
 public:
  PeerLink();
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Binds and listens on "ADDRESS:PORT" (port 0 picks a free one). False with *error set.
  bool Listen(const std::string& endpoint, std::string* error);
  // Whether the allow list lets Listen bind `endpoint` (see ce::PeerAllowList::MayListenOn);
  // an endpoint that does not resolve is left for Listen to report.
  bool MayListenOn(const std::string& endpoint) const;
  // "address:port" actually bound.
  std::string BoundEndpoint() const;
  // Waits for the terminal; waitSeconds 0 waits without limit. On a listener made by Listen,
  // only peers that `allowed` (set before) admits count.
  bool Accept(int waitSeconds, std::string* error);
  void set_allowed(ce::PeerAllowList* allowed) { allowed_ = allowed; }
  // Takes over an open serial line (Accept then has nothing to wait for), or a listening
  // socket of another kind than TCP. The link closes it.
  void UseLine(int fd) { link_.reset(fd); }
  void UseListener(int fd) { listener_.reset(fd); }

  // Room for a request; build it here and pass its length to Exchange.
  uint8_t* request() { return request_.get(); }
  size_t requestCapacity() const;
  // Sends the request and waits up to the answer timeout for one answer frame.
  bool Exchange(size_t requestLength, std::string* error);
  // Sends a request without waiting for its answer (a request sent ahead, or one that gets
  // no answer worth waiting for).
  bool SendOnly(size_t requestLength, std::string* error);
  // Sends a request whose answer nobody waits for (any answer will do, as CloseFile's): on a
  // TCP link the next receive reads and drops it first, so that its round trip overlaps the
  // next request's; elsewhere it is an Exchange.
  bool SendAnswerDropped(size_t requestLength, std::string* error);
  // Waits up to the answer timeout for the next answer frame, after those owed to
  // SendAnswerDropped. The request buffer is left alone, so the next request may be built
  // while answers are still owed.
  bool ReceiveAnswer(std::string* error);
  // True on a TCP link, which carries requests sent ahead of their answers without loss.
  bool IsStream() const;
  // Whether a send or a receive has failed: the frames are out of step, the link is done.
  bool broken() const { return broken_; }
  const uint8_t* answer() const { return answer_.get(); }
  size_t answerLength() const { return answerLength_; }
  // The big-endian number at OFFSET of the last answer; 0 when the answer ends before it.
  uint32_t AnswerNumber(size_t offset) const;
  // The answer's result, and the number that follows it (a handle, a count, a length).
  uint32_t AnswerResult() const { return AnswerNumber(0); }
  uint32_t AnswerValue() const;
  // "COMMAND answered result N: WHY", what a tool says when the terminal refused a request.
  std::string Refusal(const char* command, const std::string& why) const;

  void set_answer_timeout_seconds(int seconds) { answerTimeoutSeconds_ = seconds; }

 private:
  ce::UniqueFd listener_;
  ce::UniqueFd link_;
  ce::PeerAllowList* allowed_ = nullptr;
  std::unique_ptr<uint8_t[]> request_;
  std::unique_ptr<uint8_t[]> answer_;
  size_t answerLength_ = 0;
  uint32_t droppedAnswersOwed_ = 0;
  int answerTimeoutSeconds_ = 30;
  bool broken_ = false;
};

}  // namespace qdx::peer
