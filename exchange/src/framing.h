#pragma once
// Frames: a big-endian payload length (1..0x200000, and no more than the receiving buffer),
// then the payload. The length word and the payload go out as two transport writes. Frames
// are received straight into the endpoint's buffer; nothing is allocated.

#include <cstddef>
#include <cstdint>

#include "endpoints.h"

namespace qdx {

class Transport;

// Both directions share these; `*length` is recorded even when it is refused.
bool SendFrame(Transport& transport, const uint8_t* payload, uint32_t length);
bool ReceiveFrame(Transport& transport, uint8_t* buffer, size_t capacity, uint32_t* length);

// Asking side: the request stands at the start of the client's buffer; the answer replaces it.
bool SendRequest(ClientEndpoint& client, uint32_t length);
// An answer longer than the client's buffer (but a valid length) is read through and dropped:
// the receive fails, and *inStep (optional) says that the link is still fit for the next
// exchange. *inStep is false after any other failure.
bool ReceiveAnswer(ClientEndpoint& client, bool* inStep = nullptr);

// Answering side.
bool ReceiveRequest(ServerEndpoint& server);
bool SendAnswer(ServerEndpoint& server, uint32_t length);

// Answers requests until "Disconnect" has been answered or a receive or send fails, then
// closes every file and search the peer left open. Always returns true.
bool ServeConnection(ServerEndpoint& server);

}  // namespace qdx
