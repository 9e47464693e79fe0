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

// Answering side. *begun (optional) tells a failure inside a frame from one before it.
bool ReceiveRequest(ServerEndpoint& server, bool* begun = nullptr);
bool SendAnswer(ServerEndpoint& server, uint32_t length);

// How a connection ended, so that the host can be told one the peer never ended.
enum class ConnectionEnd {
  kDisconnected,       // "Disconnect" answered
  kLostBetweenFrames,  // the link failed, or stayed silent, where a request was to begin
  kLostInFrame,        // a request broke off, was refused, or its answer could not be sent
};

// Answers requests until "Disconnect" has been answered or a receive or send fails, then
// closes every file and search the peer left open.
ConnectionEnd ServeConnection(ServerEndpoint& server);

}  // namespace qdx
