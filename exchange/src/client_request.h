#pragma once
// One exchange of the asking side: the request is built at the start of the client's message
// buffer, sent as one frame, and the one answer frame replaces it there. The answer's fields
// are read through a cursor that never goes past what the answer carries.
//
// One thread at a time; the buffer holds one exchange.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "endpoints.h"
#include "exchange/message_codec.h"

namespace qdx {

// How the asking side judges an answer's result.
enum class ResultRule {
  One,      // only exactly 1 is success
  NonZero,  // any value but 0 is success
  Any,      // an answer that arrives is success; the result is not looked at
};

class ClientRequest {
 public:
  ClientRequest(ClientEndpoint& client, std::string_view command);

  // The argument block, after the command name and its zero byte.
  MessageWriter& Arguments() { return writer_; }

  // Sends the request and receives the answer. False, with nothing sent, when the request does
  // not fit the message buffer; false when the send or the receive fails.
  bool Exchange();

  // After a successful Exchange: whether the result passes `rule`. An answer too short to
  // hold a result passes only the rule Any.
  bool Passes(ResultRule rule) const;
  uint32_t Result() const { return result_; }

  // The answer's fields after the result.
  MessageReader& Answer() { return reader_; }

  // The count-and-bytes form: a number n, then n bytes, n cut to the bytes that follow it.
  // A missing count reads as 0 bytes.
  void CountedBytes(const uint8_t** bytes, size_t* count);

 private:
  ClientEndpoint& client_;
  MessageWriter writer_;
  MessageReader reader_;
  uint32_t result_ = 0;
  bool hasResult_ = false;
};

}  // namespace qdx
