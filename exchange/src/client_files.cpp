// The asking side's file functions.
#include <cstring>

#include "client.h"
#include "exchange/command_set.h"
#include "log.h"

namespace qdx {
namespace {

// Keeps the bit pattern of a signed number for the unsigned wire field: -1 travels as 0xFFFFFFFF,
// which the receiver can cast back to -1.
uint32_t Wire(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// Shared path for commands whose arguments are texts and whose answer matters only for its result.
// The texts go out in list order, so callers must list them in the order the peer reads them.
int32_t Client::TextsOnly(const char* command, ResultRule rule,
                          std::initializer_list<const char*> texts) {
  if (!Connected()) return 0;
  for (const char* text : texts) {
    // The whole list is checked before the request is begun, so a null second text does not leave
    // a half-built message in the buffer.
    if (text == nullptr) return 0;
  }
  ClientRequest request(Endpoint(), command);
  for (const char* text : texts) request.Arguments().Text(text);
  return request.Exchange() && request.Passes(rule) ? 1 : 0;
}

// Counterpart of TextsOnly for commands with a single number, mostly a handle. The rule decides
// how strict the call is: CloseFile passes Any, FindClose passes NonZero.
int32_t Client::NumberOnly(const char* command, ResultRule rule, int32_t number) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command);
  request.Arguments().Number(Wire(number));
  return request.Exchange() && request.Passes(rule) ? 1 : 0;
}

int32_t Client::OpenFile(const char* path, int32_t* handle) {
  if (!Connected() || path == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kOpenFile);
  request.Arguments().Text(path);
  if (!request.Exchange()) return 0;
  uint32_t value;
  // The number is stored before the result is judged, so an answer of 0 plus a handle changes
  // *handle and still returns 0.
  if (handle != nullptr && request.Answer().Number(&value)) *handle = static_cast<int32_t>(value);
  return request.Passes(ResultRule::One) ? 1 : 0;
}

int32_t Client::CloseFile(int32_t handle) {
  return NumberOnly(command::kCloseFile, ResultRule::Any, handle);
}

int32_t Client::OpenSqlBase(const char* name, int32_t* handle) {
  if (!Connected() || name == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kOpenSqlBase);
  request.Arguments().Text(name);
  if (!request.Exchange()) return 0;
  uint32_t value;
  if (handle != nullptr && request.Answer().Number(&value)) *handle = static_cast<int32_t>(value);
  return request.Passes(ResultRule::One) ? 1 : 0;
}

int32_t Client::CloseSqlBase(int32_t handle) {
  return NumberOnly(command::kCloseSqlBase, ResultRule::Any, handle);
}

int32_t Client::ReadFile(int32_t handle, void* buffer, uint32_t count, uint32_t* received) {
  if (received != nullptr) *received = 0;
  // Any count up to 2,097,152 is asked for: an answer longer than the message buffer is read
  // through and dropped (the call fails, the link stays in step).
  if (!Connected() || count > kMaxFrameLength) return 0;
  if (buffer == nullptr && count != 0) return 0;
  ClientRequest request(Endpoint(), command::kReadFile);
  request.Arguments().Number(Wire(handle)).Number(count);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  const uint8_t* bytes;
  size_t n;
  request.CountedBytes(&bytes, &n);
  if (n > count) n = count;  // the caller's buffer holds count bytes
  if (n != 0) std::memcpy(buffer, bytes, n);
  if (received != nullptr) *received = static_cast<uint32_t>(n);
  // RemReadFile's result cannot carry the count, so a host learns it here.
  LogMessage("RemReadFile(%08X): %u bytes came", Wire(handle), static_cast<unsigned>(n));
  return 1;
}

int32_t Client::WriteFile(int32_t handle, const void* data, uint32_t count) {
  // A first limit on the data alone. Exchange also counts the command name, its zero byte and the
  // two numbers, so a count of exactly kMaxFrameLength passes here but fails there with nothing
  // sent.
  if (!Connected() || count > kMaxFrameLength) return 0;
  if (data == nullptr && count != 0) return 0;
  ClientRequest request(Endpoint(), command::kWriteFile);
  // The count goes ahead of the data because the peer reads it first and then takes the bytes
  // after it.
  request.Arguments().Number(Wire(handle)).Number(count).Bytes(data, count);
  return request.Exchange() && request.Passes(ResultRule::One) ? 1 : 0;
}

int32_t Client::SeekFile(int32_t handle, int32_t position) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kSeekFile);
  // The position keeps its sign through Wire; HandleSeekFile casts it back to int32_t before
  // seeking.
  request.Arguments().Number(Wire(handle)).Number(Wire(position));
  return request.Exchange() && request.Passes(ResultRule::One) ? 1 : 0;
}

int32_t Client::TrimFile(int32_t handle, uint32_t length) {
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kTrimFile);
  request.Arguments().Number(Wire(handle)).Number(length);
  return request.Exchange() && request.Passes(ResultRule::One) ? 1 : 0;
}

// carried tells whether the answer held a length at all, apart from success. HandleLengthFile
// refuses with result 0 and length 0xFFFFFFFF, which gives *carried = true, *length = 0xFFFFFFFF
// and a return value of 0.
int32_t Client::LengthFile(int32_t handle, uint32_t* length, bool* carried) {
  if (carried != nullptr) *carried = false;
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command::kLengthFile);
  request.Arguments().Number(Wire(handle));
  if (!request.Exchange()) return 0;
  uint32_t value;
  if (request.Answer().Number(&value)) {
    if (length != nullptr) *length = value;
    if (carried != nullptr) *carried = true;
  }
  return request.Passes(ResultRule::One) ? 1 : 0;
}

int32_t Client::ExistFile(const char* path) {
  return TextsOnly(command::kExistFile, ResultRule::One, {path});
}

int32_t Client::ExistDir(const char* path) {
  return TextsOnly(command::kExistDir, ResultRule::One, {path});
}

int32_t Client::DeleteFile(const char* path) {
  return TextsOnly(command::kDeleteFile, ResultRule::One, {path});
}

// Follows the same steps as TextsOnly with rule One, but keeps the request in hand so that the raw
// result can be logged. An answer too short for a result is logged as 0.
int32_t Client::CreateFile(const char* path) {
  if (!Connected() || path == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kCreateFile);
  request.Arguments().Text(path);
  if (!request.Exchange()) return 0;
  LogMessage("create res=%08X", request.Result());
  return request.Passes(ResultRule::One) ? 1 : 0;
}

int32_t Client::RenameFile(const char* oldPath, const char* newPath) {
  return TextsOnly(command::kRenameFile, ResultRule::One, {oldPath, newPath});
}

int32_t Client::CreateDir(const char* path) {
  return TextsOnly(command::kCreateDir, ResultRule::One, {path});
}

int32_t Client::DeleteDir(const char* path) {
  return TextsOnly(command::kDeleteDir, ResultRule::One, {path});
}

}  // namespace qdx
