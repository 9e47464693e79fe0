#include "block_pipeline.h"

#include "exchange/command_set.h"
#include "framing.h"

namespace qdx {

// A window of 0 becomes 1, since HasRoom would otherwise refuse every request.
BlockPipeline::BlockPipeline(ClientEndpoint& client, uint32_t window)
    : client_(client), window_(window == 0 ? 1 : window) {}

bool BlockPipeline::Send(const MessageWriter& request) {
  if (broken_ || !request.ok() || request.size() > kMaxFrameLength ||
      !SendRequest(client_, static_cast<uint32_t>(request.size()))) {
    broken_ = true;
    return false;
  }
  ++outstanding_;
  return true;
}

bool BlockPipeline::SendWrite(int32_t handle, const uint8_t* data, uint32_t count) {
  MessageWriter request(client_.buffer.get(), ClientEndpoint::bufferSize);
  request.Text(command::kWriteFile).Number(static_cast<uint32_t>(handle)).Number(count);
  request.Bytes(data, count);
  return Send(request);
}

bool BlockPipeline::SendRead(int32_t handle, uint32_t count) {
  MessageWriter request(client_.buffer.get(), ClientEndpoint::bufferSize);
  request.Text(command::kReadFile).Number(static_cast<uint32_t>(handle)).Number(count);
  return Send(request);
}

bool BlockPipeline::ReceiveOldest(MessageReader* answer) {
  if (broken_ || outstanding_ == 0) return false;
  --outstanding_;
  bool inStep = false;
  if (!ReceiveAnswer(client_, &inStep)) {
    // A failed answer that leaves the link in step costs only itself: later answers still match
    // their requests.
    broken_ = !inStep;
    return false;
  }
  *answer = MessageReader(client_.buffer.get(), client_.answerLength);
  return true;
}

void BlockPipeline::Drain() {
  MessageReader ignored(nullptr, 0);
  while (!broken_ && outstanding_ != 0) {
    if (!ReceiveOldest(&ignored) && broken_) return;
  }
}

}  // namespace qdx
