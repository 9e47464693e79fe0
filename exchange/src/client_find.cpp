// The asking side's searches and the file date. Entries arrive as a count and that many bytes,
// whose content is the peer's business; they are handed over as they came.
#include <cstring>

#include "client.h"
#include "exchange/command_set.h"

namespace qdx {

// Shared by the three kinds of first search, which differ here only in the command name. The
// outputs are cleared ahead of the checks, so a failed call leaves handle 0 and an entry that
// starts with a zero byte.
int32_t Client::FindFirst(const char* command, const char* pattern, int32_t* handle,
                          void* entry) {
  if (handle != nullptr) *handle = 0;
  if (entry != nullptr) static_cast<uint8_t*>(entry)[0] = 0;
  if (!Connected() || pattern == nullptr) return 0;
  ClientRequest request(Endpoint(), command);
  request.Arguments().Text(pattern);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  uint32_t value;
  // The handle is read even if the caller passed no pointer for it, because the entry's count
  // follows it and the cursor must move past it. With only a result in the answer the call still
  // succeeds, with the outputs as cleared above.
  if (!request.Answer().Number(&value)) return 1;  // nothing more carried
  if (handle != nullptr) *handle = static_cast<int32_t>(value);
  const uint8_t* bytes;
  size_t n;
  request.CountedBytes(&bytes, &n);
  if (entry != nullptr && n != 0) std::memcpy(entry, bytes, n);
  return 1;
}

// Unlike a first search, the answer has no handle field: the entry's count comes directly after
// the result. A result of 0 ends the call with the entry's first byte at 0.
int32_t Client::FindNext(const char* command, int32_t handle, void* entry) {
  if (entry != nullptr) static_cast<uint8_t*>(entry)[0] = 0;
  if (!Connected()) return 0;
  ClientRequest request(Endpoint(), command);
  request.Arguments().Number(static_cast<uint32_t>(handle));
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  const uint8_t* bytes;
  size_t n;
  request.CountedBytes(&bytes, &n);
  if (entry != nullptr && n != 0) std::memcpy(entry, bytes, n);
  return 1;
}

int32_t Client::FindFirstFile(const char* pattern, int32_t* handle, void* entry) {
  return FindFirst(command::kFindFirstFile, pattern, handle, entry);
}
int32_t Client::FindNextFile(int32_t handle, void* entry) {
  return FindNext(command::kFindNextFile, handle, entry);
}
int32_t Client::FindFirstFileFull(const char* pattern, int32_t* handle, void* entry) {
  return FindFirst(command::kFindFirstFileFull, pattern, handle, entry);
}
int32_t Client::FindNextFileFull(int32_t handle, void* entry) {
  return FindNext(command::kFindNextFileFull, handle, entry);
}
int32_t Client::FindFirstDir(const char* pattern, int32_t* handle, void* entry) {
  return FindFirst(command::kFindFirstDir, pattern, handle, entry);
}
int32_t Client::FindNextDir(int32_t handle, void* entry) {
  return FindNext(command::kFindNextDir, handle, entry);
}

// Stricter than CloseFile: a result of 0 from the peer makes this call fail.
int32_t Client::FindClose(int32_t handle) {
  return NumberOnly(command::kFindClose, ResultRule::NonZero, handle);
}

// Sets text to an empty string first, so a call that fails leaves no old date behind.
int32_t Client::GetFileDate(const char* path, char* text) {
  if (text != nullptr) text[0] = '\0';
  if (!Connected() || path == nullptr) return 0;
  ClientRequest request(Endpoint(), command::kGetFileDate);
  request.Arguments().Text(path);
  if (!request.Exchange() || !request.Passes(ResultRule::NonZero)) return 0;
  const uint8_t* bytes;
  size_t n;
  request.CountedBytes(&bytes, &n);
  if (text != nullptr) {
    if (n != 0) std::memcpy(text, bytes, n);
    // The counted bytes need not end in a zero byte, so one is added; a count of 0 gives an empty
    // string.
    text[n] = '\0';
  }
  return 1;
}

}  // namespace qdx
