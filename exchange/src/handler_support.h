#pragma once
// Small pieces every handler uses.

#include <cstring>
#include <string_view>

#include "exchange/command_set.h"
#include "endpoints.h"
#include "exchange/message_codec.h"
#include "exchange/wire.h"

namespace qdx {

inline MessageReader Arguments(const ServerEndpoint& server) {
  return MessageReader(server.argumentStart, static_cast<size_t>(server.argumentLength));
}

inline MessageWriter Answer(ServerEndpoint& server) {
  return MessageWriter(server.buffer.get(), ServerEndpoint::bufferSize);
}

inline void Finish(ServerEndpoint& server, const MessageWriter& answer) {
  server.answerLength = static_cast<uint32_t>(answer.size());
}

// A field of the answer as the log shows it: its wire bytes read as a native word.
inline uint32_t Logged(const ServerEndpoint& server, size_t offset) {
  return GetLE32(server.buffer.get() + offset);
}

// Copies a text argument of at most `max` bytes into out (room for max + 1); false, with out
// empty, for a missing zero byte or a longer text.
inline bool TakeText(MessageReader& args, char* out, size_t max) {
  out[0] = '\0';
  std::string_view text;
  if (!args.Text(&text) || text.size() > max) return false;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// A path argument into the narrow path buffer; paths of 1000 bytes or more are refused.
inline bool TakePath(ServerEndpoint& server, MessageReader& args) {
  return TakeText(args, server.narrowPath.get(), command::kPathBufferSize - 1);
}

}  // namespace qdx
