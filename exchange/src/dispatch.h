#pragma once
// Picks the handler of a request by its command name and lets it build the answer in place.

#include <cstddef>
#include <cstdint>

#include "endpoints.h"

namespace qdx {

// 1 when an answer of server.answerLength bytes stands at the start of the buffer; 0 for an
// unknown name (or a payload without a zero byte), which gets no answer.
int Dispatch(ServerEndpoint& server, const uint8_t* payload, uint32_t length);

}  // namespace qdx
