#pragma once
// The block requests of one whole-file transfer, up to a window of them sent ahead of their
// answers; the answers are taken in the order the requests went out. The client's message
// buffer holds one message at a time: a request is built in it and sent, or the oldest answer
// is received into it, never both at once, so nothing more is allocated.
//
// One thread; no other client call while requests are outstanding.

#include <cstdint>

#include "endpoints.h"
#include "exchange/message_codec.h"

namespace qdx {

class BlockPipeline {
 public:
  BlockPipeline(ClientEndpoint& client, uint32_t window);

  bool HasRoom() const { return !broken_ && outstanding_ < window_; }
  // A smaller window takes effect as the answers owed beyond it come in.
  void Resize(uint32_t window) { window_ = window == 0 ? 1 : window; }

  // "WriteFile" (handle, count, the data) and "ReadFile" (handle, count), as RemWriteFile and
  // RemReadFile send them. False when the send failed: the link is then of no further use.
  bool SendWrite(int32_t handle, const uint8_t* data, uint32_t count);
  bool SendRead(int32_t handle, uint32_t count);

  // The oldest answer, read from the start of the message buffer. False when the link failed.
  bool ReceiveOldest(MessageReader* answer);

  // Reads and drops the answers still owed, so that the next exchange on the link gets its
  // own answer. Ends early when the link fails.
  void Drain();

 private:
  bool Send(const MessageWriter& request);

  ClientEndpoint& client_;
  uint32_t window_;
  uint32_t outstanding_ = 0;
  bool broken_ = false;
};

}  // namespace qdx
