#pragma once
// The arguments and answer fields of every call we speak, as values. Their byte layouts, in
// both dialects, live in one place (src/layouts.h): each call's layout is written once and
// drives both its encoder and its decoder, so the two sides cannot drift apart.
//
//   PC side:     EncodeRequest(dialect, request, writer)   DecodeAnswer(dialect, body, &answer)
//   device side: ReadCall(dialect, reader) then DecodeRequest(dialect, reader, &request)
//                EncodeAnswer(dialect, answer, writer)      EncodeFailure(hresult, writer)
//
// Decoded Texts and byte spans point into the received body: keep the body alive while they are
// used. Nothing here allocates except the list of a FindAllFiles answer.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "rapi/wire/commands.h"
#include "rapi/wire/frame.h"
#include "rapi/wire/text.h"

namespace rapi::wire {

using ByteView = std::span<const uint8_t>;

// A RAPI1 "optional" parameter: NULL (u32 0); a buffer the other side is to fill (u32 1,
// u32 size, u32 0); or bytes sent (u32 1, u32 size, u32 1, the bytes).
struct Optional {
  enum class Kind : uint8_t { Null, Out, In };
  Kind kind = Kind::Null;
  uint32_t size = 0;  // Out: the room offered; In: bytes.size()
  ByteView bytes;     // In only

  static Optional Null() { return {}; }
  static Optional Out(uint32_t size) { return {Kind::Out, size, {}}; }
  static Optional In(ByteView bytes) { return {Kind::In, static_cast<uint32_t>(bytes.size()), bytes}; }
};

// The same form for one u32 (size 4).
struct OptionalU32 {
  Optional::Kind kind = Optional::Kind::Null;
  uint32_t value = 0;  // In only

  static OptionalU32 Null() { return {}; }
  static OptionalU32 Out() { return {Optional::Kind::Out, 0}; }
  static OptionalU32 In(uint32_t value) { return {Optional::Kind::In, value}; }
};

// ---- Requests. kCall names the command each is sent with.

struct CreateFileRequest {
  static constexpr Call kCall = Call::CreateFile;
  Text path;
  uint32_t access = 0;
  uint32_t share = 0;
  uint32_t disposition = 0;
  uint32_t flags = 0;         // flags and attributes
  uint32_t templateFile = 0;  // a handle; 0 for none
};

struct WriteFileRequest {
  static constexpr Call kCall = Call::WriteFile;
  uint32_t handle = 0;
  ByteView data;
};

struct ReadFileRequest {
  static constexpr Call kCall = Call::ReadFile;
  uint32_t handle = 0;
  uint32_t size = 0;  // bytes wanted
};

// A call whose one argument is a handle (a file, a search, a registry key).
template <Call C>
struct HandleRequest {
  static constexpr Call kCall = C;
  uint32_t handle = 0;
};
using CloseHandleRequest = HandleRequest<Call::CloseHandle>;
using FindNextFileRequest = HandleRequest<Call::FindNextFile>;
using FindCloseRequest = HandleRequest<Call::FindClose>;
using RegCloseKeyRequest = HandleRequest<Call::RegCloseKey>;

// A call whose one argument is a path (a file, a folder, a search pattern).
template <Call C>
struct PathRequest {
  static constexpr Call kCall = C;
  Text path;
};
using DeleteFileRequest = PathRequest<Call::DeleteFile>;
using CreateDirectoryRequest = PathRequest<Call::CreateDirectory>;
using RemoveDirectoryRequest = PathRequest<Call::RemoveDirectory>;
using GetFileAttributesRequest = PathRequest<Call::GetFileAttributes>;
using FindFirstFileRequest = PathRequest<Call::FindFirstFile>;

struct MoveFileRequest {
  static constexpr Call kCall = Call::MoveFile;
  Text from;
  Text to;
};

struct FindAllFilesRequest {
  static constexpr Call kCall = Call::FindAllFiles;
  Text path;           // a pattern, e.g. \FlashDisk\*
  uint32_t flags = 0;  // which fields each entry carries (find_all below)
};

struct ShortcutRequest {
  static constexpr Call kCall = Call::SHCreateShortcut;
  Text shortcut;
  Text target;
};

struct CreateProcessRequest {
  static constexpr Call kCall = Call::CreateProcess;
  Text program;
  Text commandLine;
  uint32_t creationFlags = 0;
};

struct SystemMetricsRequest {
  static constexpr Call kCall = Call::GetSystemMetrics;
  uint32_t index = 0;
};

// A call on a key with a name: open a subkey, delete a subkey or a value.
template <Call C>
struct KeyNameRequest {
  static constexpr Call kCall = C;
  uint32_t key = 0;
  Text name;
};
using RegOpenKeyRequest = KeyNameRequest<Call::RegOpenKeyEx>;
using RegDeleteKeyRequest = KeyNameRequest<Call::RegDeleteKey>;
using RegDeleteValueRequest = KeyNameRequest<Call::RegDeleteValue>;

struct RegCreateKeyRequest {
  static constexpr Call kCall = Call::RegCreateKeyEx;
  uint32_t key = 0;
  Text subKey;
  Text className;
};

struct RegSetValueRequest {
  static constexpr Call kCall = Call::RegSetValueEx;
  uint32_t key = 0;
  Text name;  // NULL: the key's default value
  uint32_t type = 0;
  ByteView data;
};

struct RegQueryValueRequest {
  static constexpr Call kCall = Call::RegQueryValueEx;
  uint32_t key = 0;
  Text name;
  bool wantsType = true;  // RAPI1 only: whether the type is asked for
  bool wantsData = true;  // RAPI1 only: whether a data buffer is offered (else only its size)
  uint32_t dataSize = 0;  // the room for the data, in bytes
};

struct RegEnumKeyRequest {
  static constexpr Call kCall = Call::RegEnumKeyEx;
  uint32_t key = 0;
  uint32_t index = 0;
  uint32_t nameSize = 0;    // room for the name, in characters
  uint32_t classSize = 0;   // room for the class, in characters; RAPI1: 0 asks for none
  bool wantsTime = false;   // RAPI1 only: whether the last write time is asked for
};

struct RegEnumValueRequest {
  static constexpr Call kCall = Call::RegEnumValue;
  uint32_t key = 0;
  uint32_t index = 0;
  uint32_t nameSize = 0;  // room for the name, in characters
  bool wantsType = true;  // RAPI1 only
  bool wantsData = true;  // RAPI1 only
  uint32_t dataSize = 0;  // room for the data, in bytes
};

// ---- Answers. Each begins with the device's last error (FindAllFiles in RAPI1 aside).

// last error, then one u32: a BOOL, a LONG error code, a handle, attributes or a metric.
struct ResultAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;
};

struct WriteFileAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // BOOL
  uint32_t written = 0;
};

struct ReadFileAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // BOOL
  ByteView data;
};

struct RegOpenKeyAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // LONG; the key follows only when it is 0
  uint32_t key = 0;
};

struct RegCreateKeyAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // LONG; key and disposition follow only when it is 0
  uint32_t key = 0;
  uint32_t disposition = 0;
};

struct ProcessInformation {
  uint32_t process = 0;
  uint32_t thread = 0;
  uint32_t processId = 0;
  uint32_t threadId = 0;
};

struct CreateProcessAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // BOOL
  ProcessInformation info;
};

// FindAllFiles flags: which fields an entry carries, and in this order.
namespace find_all {
inline constexpr uint32_t kAttributes = 0x01;
inline constexpr uint32_t kCreationTime = 0x02;
inline constexpr uint32_t kLastAccessTime = 0x04;
inline constexpr uint32_t kLastWriteTime = 0x08;
inline constexpr uint32_t kSizeHigh = 0x10;
inline constexpr uint32_t kSizeLow = 0x20;
inline constexpr uint32_t kOid = 0x40;
inline constexpr uint32_t kName = 0x80;
}  // namespace find_all

// One directory entry; the times are FILETIMEs (100 ns since 1601).
struct FindEntry {
  uint32_t attributes = 0;
  uint64_t creationTime = 0;
  uint64_t lastAccessTime = 0;
  uint64_t lastWriteTime = 0;
  uint32_t sizeHigh = 0;
  uint32_t sizeLow = 0;
  uint32_t oid = 0;
  Text name;
};

// The CE_FIND_DATA record of FindFirstFile / FindNextFile answers, after its u32 size.
namespace find_record {
inline constexpr size_t kAttributes = 0;
inline constexpr size_t kCreationTime = 4;    // u32 low, u32 high
inline constexpr size_t kLastAccessTime = 12;
inline constexpr size_t kLastWriteTime = 20;
inline constexpr size_t kSizeHigh = 28;
inline constexpr size_t kSizeLow = 32;
inline constexpr size_t kOid = 36;
inline constexpr size_t kName = 40;           // UTF-16, zero-terminated, rest zero
inline constexpr size_t kNameUnits = 260;     // MAX_PATH
inline constexpr size_t kRecordSize = kName + 2 * kNameUnits;  // 560
}  // namespace find_record

struct FindAllFilesAnswer {
  uint32_t flags = 0;      // set to the request's flags before decoding: they shape the entries
  uint32_t lastError = 0;  // RAPI2 only
  uint32_t unknown = 0;    // RAPI2 only: a u32 of unknown meaning after the last error
  std::vector<FindEntry> entries;
};

struct FindFileAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // FindFirstFile: the search handle; FindNextFile: BOOL
  std::optional<FindEntry> entry;  // absent when the device sent no record
};

struct RegQueryValueAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // LONG; the rest follows only when it is 0
  uint32_t type = 0;
  uint32_t size = 0;    // the value's size in bytes
  ByteView data;        // at most `size` bytes; empty when no buffer was offered
};

struct RegEnumKeyAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // LONG; the rest follows only when it is 0
  Text name;
  Text className;       // NULL when not asked for
  std::optional<uint64_t> lastWriteTime;  // RAPI1, when asked for
};

struct RegEnumValueAnswer {
  uint32_t lastError = 0;
  uint32_t result = 0;  // LONG; the rest follows only when it is 0
  Text name;
  uint32_t type = 0;
  uint32_t size = 0;
  ByteView data;
};

// ---- The codec.

// Writes the frame of `request`: its command in `dialect`, then its arguments. False when it
// does not fit the writer's buffer.
template <class Request>
bool EncodeRequest(Dialect dialect, const Request& request, FrameWriter& writer);

// Reads the command of a received request; UnknownCommand (or Truncated) in the reader when
// there is none we serve.
std::optional<Call> ReadCall(Dialect dialect, BodyReader& reader);

// Reads the arguments that follow the command.
template <class Request>
Outcome DecodeRequest(Dialect dialect, BodyReader& reader, Request* request);

// Writes a successful answer (in RAPI1 with its flag 0).
template <class Answer>
bool EncodeAnswer(Dialect dialect, const Answer& answer, FrameWriter& writer);

// A RAPI1 answer that fails the call with `hresult` (flag 1, the HRESULT). RAPI2 has no such
// answer; the device answers with its last error instead.
bool EncodeFailure(uint32_t hresult, FrameWriter& writer);

// Reads a received answer body. DeviceFailed (with the HRESULT) when a RAPI1 flag says the
// call failed; a malformed body names its fault. `answer` is valid only when ok().
template <class Answer>
Outcome DecodeAnswer(Dialect dialect, ByteView body, Answer* answer);

}  // namespace rapi::wire
