/*
 * Builds a request in the client's buffer, sends it and reads the answer from the same buffer.
 * Callers add the arguments, call Exchange, then judge the result and read the remaining fields in
 * wire order.
 */
#include "client_request.h"

#include "framing.h"

namespace qdx {

ClientRequest::ClientRequest(ClientEndpoint& client, std::string_view command)
    : client_(client),
      writer_(client.buffer.get(), ClientEndpoint::bufferSize),
      reader_(client.buffer.get(), 0) {
  writer_.Text(command);
}

bool ClientRequest::Exchange() {
  if (!writer_.ok() || writer_.size() > kMaxFrameLength) return false;
  if (!SendRequest(client_, static_cast<uint32_t>(writer_.size()))) return false;
  if (!ReceiveAnswer(client_)) return false;
  // Until here the reader spans 0 bytes. An answer too short for a result still returns true, with
  // hasResult_ false, and Passes sorts that out.
  reader_ = MessageReader(client_.buffer.get(), client_.answerLength);
  hasResult_ = reader_.Number(&result_);
  return true;
}

bool ClientRequest::Passes(ResultRule rule) const {
  switch (rule) {
    case ResultRule::Any:
      return true;
    case ResultRule::One:
      return hasResult_ && result_ == 1;
    case ResultRule::NonZero:
      return hasResult_ && result_ != 0;
  }
  return false;
}

void ClientRequest::CountedBytes(const uint8_t** bytes, size_t* count) {
  uint32_t n = 0;
  *bytes = reader_.cursor();
  *count = 0;
  if (!reader_.Number(&n)) return;
  size_t carried = reader_.remaining();
  *count = n < carried ? n : carried;
  reader_.Bytes(*count, bytes);
}

}  // namespace qdx
