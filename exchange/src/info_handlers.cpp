/*
 * Answers the requests that touch no file: greeting, limits and versions, free space, screen
 * output, and the host's named values. A handler with arguments parses them out of the server
 * buffer and then builds its answer over the same buffer, so text passed to the host is copied to
 * the stack first. Finish records the length that the serving loop will send. Only
 * HandleDisconnect influences that loop itself, through server.stop.
 */
#include <algorithm>
#include <cstring>

#include "handler_support.h"
#include "handlers.h"
#include "log.h"

namespace qdx {
namespace {

void AnswerResult(ServerEndpoint& server, uint32_t result) {
  MessageWriter answer = Answer(server);
  answer.Number(result);
  Finish(server, answer);
}

// The leading 1 is the result field; a constant cannot fail, so the peer finds the value in the
// second field.
void AnswerFixed(ServerEndpoint& server, uint32_t value) {
  MessageWriter answer = Answer(server);
  answer.Number(1).Number(value);
  Finish(server, answer);
}

}  // namespace

void HandleConnect(ServerEndpoint& server) {
  MessageWriter answer = Answer(server);
  answer.Bytes(command::kConnectAnswer, 2);
  Finish(server, answer);
  LogMessage("CONNECT request: %s", command::kConnectAnswer);
}

void HandlePrintMessage(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t first = 0;
  uint32_t second = 0;
  std::string_view text;
  char message[command::kPrintMessageMax + 1];
  bool valid = args.Number(&first) && args.Number(&second) && args.Text(&text);
  if (valid) {
    // A longer text is cut here, not refused; the array has one spare byte for the zero.
    size_t n = std::min(text.size(), command::kPrintMessageMax);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
    // The two numbers mean nothing here. The host may show the text.
    if (server.callbacks->futureSet != nullptr) {
      server.callbacks->futureSet(command::kPrintMessageKey, message);
    }
  }
  // The result tells that the request was well formed, not that the host showed it: it is 1 even
  // with an empty slot.
  AnswerResult(server, valid ? 1 : 0);
}

void HandleGetQdxMaxBuffer(ServerEndpoint& server) { AnswerFixed(server, command::kQdxMaxBuffer); }

void HandleGetServerVersion(ServerEndpoint& server) {
  AnswerFixed(server, command::kServerVersion);
}

void HandleGetTerminalVersion(ServerEndpoint& server) {
  MessageWriter answer = Answer(server);
  answer.Number(1).Text(command::kTerminalType);
  Finish(server, answer);
}

void HandleGetFreeSpace(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  std::string_view path;
  // Only whether the path is empty matters; nothing is queried.
  bool valid = args.Text(&path);
  MessageWriter answer = Answer(server);
  // Writing the first number may overwrite the path's bytes, but empty() looks only at the view's
  // length.
  answer.Number(valid ? 1 : 0).Number(valid && !path.empty() ? command::kFreeSpace : 0);
  Finish(server, answer);
}

void HandleClearScreen(ServerEndpoint& server) {
  // The callback type is shared with futureGet, which writes through its second argument, so a
  // writable array is passed.
  char empty[1] = {'\0'};
  if (server.callbacks->futureSet != nullptr) {
    server.callbacks->futureSet(command::kClearScreenKey, empty);
  }
  AnswerResult(server, 1);
}

void HandleGetFuture(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  char key[command::kFutureKeyMax + 1];
  // An overlong key is refused, since a cut one could name another value; this answer is a lone 0
  // without the text field.
  if (!TakeText(args, key, command::kFutureKeyMax)) {
    AnswerResult(server, 0);
    return;
  }
  // Zeroed so that an absent or silent host function yields an empty text.
  char value[command::kFutureGetValueSize] = {};
  uint32_t result = 0;
  if (server.callbacks->futureGet != nullptr) {
    result = static_cast<uint32_t>(server.callbacks->futureGet(key, value));
    value[sizeof value - 1] = '\0';  // whatever the host left there
  }
  MessageWriter answer = Answer(server);
  answer.Number(result).Text(value);
  Finish(server, answer);
}

void HandleSetFuture(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  char key[command::kFutureKeyMax + 1];
  char value[command::kFutureSetValueMax + 1];
  std::string_view text;
  uint32_t result = 0;
  if (TakeText(args, key, command::kFutureKeyMax) && args.Text(&text)) {
    // Unlike the key, the value is cut to fit.
    size_t n = std::min(text.size(), command::kFutureSetValueMax);
    std::memcpy(value, text.data(), n);
    value[n] = '\0';
    if (server.callbacks->futureSet != nullptr) {
      result = static_cast<uint32_t>(server.callbacks->futureSet(key, value));
    }
  }
  AnswerResult(server, result);
}

void HandleDisconnect(ServerEndpoint& server) {
  // ServeConnection tests this after sending the answer, so the peer still receives it.
  server.stop = 1;
  MessageWriter answer = Answer(server);
  answer.Bytes(command::kDisconnectAnswer, sizeof command::kDisconnectAnswer);
  Finish(server, answer);
}

}  // namespace qdx
