#pragma once
// The PC side of one exchange link: listens for the terminal, accepts it, and runs one request
// and its answer at a time in frames (big-endian length, then payload). Buffers are made once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qdx::peer {

class PeerLink {
 public:
  PeerLink();
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Binds and listens on "ADDRESS:PORT" (port 0 picks a free one). False with *error set.
  bool Listen(const std::string& endpoint, std::string* error);
  // "address:port" actually bound.
  std::string BoundEndpoint() const;
  // Waits for the terminal; waitSeconds 0 waits without limit.
  bool Accept(int waitSeconds, std::string* error);
  // Takes over an open serial line (Accept then has nothing to wait for), or a listening
  // socket of another kind than TCP. The link closes it.
  void UseLine(int fd) { link_ = fd; }
  void UseListener(int fd) { listener_ = fd; }

  // Room for a request; build it here and pass its length to Exchange.
  uint8_t* request() { return request_.get(); }
  size_t requestCapacity() const;
  // Sends the request and waits up to the answer timeout for one answer frame.
  bool Exchange(size_t requestLength, std::string* error);
  // Sends a request that gets no answer worth waiting for.
  bool SendOnly(size_t requestLength, std::string* error);
  const uint8_t* answer() const { return answer_.get(); }
  size_t answerLength() const { return answerLength_; }

  void set_answer_timeout_seconds(int seconds) { answerTimeoutSeconds_ = seconds; }

 private:
  int listener_ = -1;
  int link_ = -1;
  std::unique_ptr<uint8_t[]> request_;
  std::unique_ptr<uint8_t[]> answer_;
  size_t answerLength_ = 0;
  int answerTimeoutSeconds_ = 30;
};

}  // namespace qdx::peer
