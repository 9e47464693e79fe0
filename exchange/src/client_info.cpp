// The asking side's questions about the peer, its messages, conversions and named values.
#include <cstring>

#include "client.h"
#include "exchange/command_set.h"

namespace qdx {

// The two numbers go out ahead of the text, in parameter order. An empty message is sent, a null
// one is refused before the request is begun.
int32_t Client::PrintMessage(int32_t first, int32_t second, const char* message) {
  if (!Connected() || message == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kPrintMessage);
  request.Arguments()
      .Number(static_cast<uint32_t>(first))
      .Number(static_cast<uint32_t>(second))
      .Text(message);
  return request.Exchange() && request.Passes(ResultRule::NonZero) ? 1 : 0;
}

// Sends the command name alone, with no arguments. The result is judged first and the version is
// the next number, so an answer with a nonzero result and no version returns 1 and does not touch
// *version.
int32_t Client::GetServerVersion(int32_t* version) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kGetServerVersion);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  uint32_t value;
  if (version != nullptr && request.Answer().Number(&value)) *version = static_cast<int32_t>(value);
  return 1;
}

// Reports the size the peer states and changes no limit on this side; ReadFile and WriteFile keep
// comparing with kMaxFrameLength.
int32_t Client::GetQdxMaxBuffer(uint32_t* size) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kGetQdxMaxBuffer);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  uint32_t value;
  if (size != nullptr && request.Answer().Number(&value)) *size = value;
  return 1;
}

// This answer has no count before its text, unlike those of GetFileDate and GetFuture, so the
// length has to be found from the zero byte or the end of the answer.
int32_t Client::GetTerminalVersion(char* text) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kGetTerminalVersion);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  if (text != nullptr) {
    // The text up to its zero byte, or to the answer's end when the zero is missing.
    MessageReader& answer = request.Answer();
    const uint8_t* start = answer.cursor();
    // A reader that has failed counts as carrying nothing, which leads to an empty string.
    size_t carried = answer.ok() ? answer.remaining() : 0;
    const void* zero = carried != 0 ? std::memchr(start, 0, carried) : nullptr;
    // If 5 bytes are left and the zero byte is the fourth, n is 3; if 4 bytes are left with no
    // zero byte, n is 4 and the zero is added at text[4].
    size_t n = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - start)
                               : carried;
    if (n != 0) std::memcpy(text, start, n);
    text[n] = '\0';
  }
  return 1;
}

int32_t Client::GetFreeSpace(const char* path, int32_t* free) {
  if (!Connected() || path == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kGetFreeSpace);
  request.Arguments().Text(path);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  uint32_t value;
  if (free != nullptr && request.Answer().Number(&value)) *free = static_cast<int32_t>(value);
  return 1;
}

// The four conversions send two texts in parameter order and succeed only on a result of exactly
// 1; they differ in the command name.
int32_t Client::ConvertTableTextToBin(const char* first, const char* second) {
  return TextsOnly(command::kConvertTableTextToBin, ResultRule::One, {first, second});
}
int32_t Client::ConvertSqlTableTextToBin(const char* first, const char* second) {
  return TextsOnly(command::kConvertSqlTableTextToBin, ResultRule::One, {first, second});
}
int32_t Client::ConvertTableV3TextToBin(const char* first, const char* second) {
  return TextsOnly(command::kConvertTableV3TextToBin, ResultRule::One, {first, second});
}
int32_t Client::ConvertTableBinToText(const char* first, const char* second) {
  return TextsOnly(command::kConvertTableBinToText, ResultRule::One, {first, second});
}

// Two values come back: the result, which decides the return value, and a second number for
// *value.
int32_t Client::ExecuteCommand(const char* commandText, const char* parameters, int32_t number,
                               int32_t* value) {
  if (!Connected() || commandText == nullptr || parameters == nullptr) return 0;
  // Cleared after the argument checks, so a null text or a missing link leaves *value alone, while
  // a failed exchange or a result of 0 leaves it at 0.
  if (value != nullptr) *value = 0;
  ClientRequest request(Endpoint(), command::kExecuteCommand);
  request.Arguments().Text(commandText).Text(parameters).Number(static_cast<uint32_t>(number));
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  uint32_t answer;
  if (value != nullptr && request.Answer().Number(&answer)) *value = static_cast<int32_t>(answer);
  return 1;
}

// The character travels as a full 32-bit number and its low byte is kept: 0x0000003B becomes 0x3B.
// It is stored before the result is judged, so it can change although the call returns 0.
int32_t Client::GetDelimeter(char* character) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kGetDelimeter);
  if (!request.Exchange()) return 0;
  uint32_t value;
  if (character != nullptr && request.Answer().Number(&value)) {
    *character = static_cast<char>(value & 0xFF);
  }
  return request.Passes(ResultRule::One) ? 1 : 0;
}

// Does not clear value beforehand, unlike GetFileDate: after a failed call the caller's old text
// is still there.
int32_t Client::GetFuture(const char* key, char* value) {
  if (!Connected() || key == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kGetFuture);
  request.Arguments().Text(key);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  const uint8_t* bytes;
  size_t n;
  request.CountedBytes(&bytes, &n);
  if (value != nullptr) {
    if (n != 0) std::memcpy(value, bytes, n);
    value[n] = '\0';
  }
  return 1;
}

int32_t Client::SetFuture(const char* key, const char* value) {
  return TextsOnly(command::kSetFuture, ResultRule::One, {key, value});
}

// Accepts any nonzero result, whereas SetMessage and SetFuture insist on 1.
int32_t Client::SetIndicator(int32_t value) {
  return NumberOnly(command::kSetIndicator, ResultRule::NonZero, value);
}

int32_t Client::SetMessage(const char* message) {
  return TextsOnly(command::kSetMessage, ResultRule::One, {message});
}

}  // namespace qdx
