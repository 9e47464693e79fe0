#include "framing.h"

#include "exchange/command_set.h"
#include "dispatch.h"
#include "transport.h"
#include "exchange/wire.h"

namespace qdx {

bool SendFrame(Transport& transport, const uint8_t* payload, uint32_t length) {
  uint8_t word[kFrameHeaderSize];
  PutBE32(word, length);
  if (!transport.SendLeading(word, sizeof word)) return false;
  return transport.Send(payload, length);
}

bool ReceiveFrame(Transport& transport, uint8_t* buffer, size_t capacity, uint32_t* length) {
  if (!transport.ReadExact(buffer, kFrameHeaderSize)) return false;
  *length = GetBE32(buffer);
  // A refused length leaves the rest of the frame unread; the link is of no further use.
  if (*length == 0 || *length > kMaxFrameLength || *length > capacity) return false;
  return transport.ReadExact(buffer, *length);
}

bool SendRequest(ClientEndpoint& client, uint32_t length) {
  if (client.transport == nullptr || length > ClientEndpoint::bufferSize) return false;
  return SendFrame(*client.transport, client.buffer.get(), length);
}

bool ReceiveAnswer(ClientEndpoint& client, bool* inStep) {
  if (inStep != nullptr) *inStep = false;
  if (client.transport == nullptr) return false;
  Transport& transport = *client.transport;
  uint8_t* buffer = client.buffer.get();
  if (!transport.ReadExact(buffer, kFrameHeaderSize)) return false;
  const uint32_t length = GetBE32(buffer);
  client.answerLength = length;
  if (length == 0 || length > kMaxFrameLength) return false;
  if (length > ClientEndpoint::bufferSize) {
    // The peer answered a count the buffer cannot hold: drop the answer, keep the framing.
    for (uint32_t left = length; left != 0;) {
      const uint32_t piece = left < ClientEndpoint::bufferSize ? left : ClientEndpoint::bufferSize;
      if (!transport.ReadExact(buffer, piece)) return false;
      left -= piece;
    }
    if (inStep != nullptr) *inStep = true;
    return false;
  }
  return transport.ReadExact(buffer, length);
}

bool ReceiveRequest(ServerEndpoint& server, bool* begun) {
  if (begun != nullptr) *begun = false;
  if (server.transport == nullptr) return false;
  Transport& transport = *server.transport;
  uint8_t* buffer = server.buffer.get();
  // Between requests the peer may take the whole timeout; once a frame has begun, all of it
  // must come within one more, so a peer that trickles bytes cannot hold the loop.
  // (A serial read may bring nothing; the frame begins with its first byte.)
  size_t got = 0;
  do {
    if (!transport.Receive(buffer, kFrameHeaderSize, &got)) return false;
  } while (got == 0);
  if (begun != nullptr) *begun = true;
  transport.SetDeadlineIn(transport.Timeout());
  bool whole = transport.ReadExact(buffer + got, kFrameHeaderSize - got);
  if (whole) {
    server.frameLength = GetBE32(buffer);
    const uint32_t n = server.frameLength;
    whole = n != 0 && n <= kMaxFrameLength && n <= ServerEndpoint::bufferSize &&
            transport.ReadExact(buffer, n);
  }
  transport.ClearDeadline();
  return whole;
}

bool SendAnswer(ServerEndpoint& server, uint32_t length) {
  if (server.transport == nullptr || length > ServerEndpoint::bufferSize) return false;
  return SendFrame(*server.transport, server.buffer.get(), length);
}

ConnectionEnd ServeConnection(ServerEndpoint& server) {
  server.objects.Clear();
  server.answerLength = 0;
  // The host may drop its set function from inside the first call; look again before the second.
  char empty[1] = {'\0'};
  char banner[sizeof command::kExchangeBanner];
  for (size_t i = 0; i < sizeof banner; ++i) banner[i] = command::kExchangeBanner[i];
  if (server.callbacks->futureSet != nullptr) {
    server.callbacks->futureSet(command::kClearScreenKey, empty);
  }
  if (server.callbacks->futureSet != nullptr) {
    server.callbacks->futureSet(command::kPrintMessageKey, banner);
  }
  server.stop = 0;
  ConnectionEnd end = ConnectionEnd::kDisconnected;
  for (;;) {
    bool begun = false;
    if (!ReceiveRequest(server, &begun)) {
      end = begun ? ConnectionEnd::kLostInFrame : ConnectionEnd::kLostBetweenFrames;
      break;
    }
    if (Dispatch(server, server.buffer.get(), server.frameLength) == 0) continue;
    if (!SendAnswer(server, server.answerLength)) {
      end = ConnectionEnd::kLostInFrame;
      break;
    }
    if (server.stop == 1) break;
  }
  server.objects.CloseAll(server.files);
  return end;
}

}  // namespace qdx
