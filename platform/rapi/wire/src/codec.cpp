// The codec's entry points: the command or the RAPI1 flag, then the call's layout.

#include "layouts.h"
#include "rapi/wire/calls.h"

namespace rapi::wire {

using layouts::Layout;

namespace {
constexpr uint32_t kRapi1Succeeded = 0;
constexpr uint32_t kRapi1Failed = 1;
}  // namespace

// The arguments come from the Layout for the request's type. A failed write is remembered, so one
// check at the end is enough. The length header is still missing afterwards: the caller gets the
// whole frame from the writer's Finish().
template <class Request>
bool EncodeRequest(Dialect dialect, const Request& request, FrameWriter& writer) {
  forms::Encoder io(writer);
  io.U32(CommandFor(Request::kCall, dialect));
  Layout(io, dialect, request);
  return io.ok();
}

// Leaves the reader at the first argument, so the same reader must then go to DecodeRequest. A
// number counts only within its dialect: 0x16 is CreateFile in RAPI2, but no RAPI1 row has it, so
// there it ends as UnknownCommand.
std::optional<Call> ReadCall(Dialect dialect, BodyReader& reader) {
  uint32_t command = 0;
  if (!reader.U32(&command)) return std::nullopt;
  auto call = CallFor(command, dialect);
  if (!call) reader.Fail(Fault::UnknownCommand);
  return call;
}

// A fault that ReadCall left in the reader comes back from here too. Fields read before a fault
// may already be written to the request.
template <class Request>
Outcome DecodeRequest(Dialect dialect, BodyReader& reader, Request* request) {
  forms::Decoder io(reader);
  Layout(io, dialect, *request);
  return {reader.fault()};
}

template <class Answer>
bool EncodeAnswer(Dialect dialect, const Answer& answer, FrameWriter& writer) {
  forms::Encoder io(writer);
  if (dialect == Dialect::Rapi1) io.U32(kRapi1Succeeded);
  Layout(io, dialect, answer);
  return io.ok();
}

// Needs a nonzero hresult: DecodeAnswer takes flag 1 with 0 as success and goes on to read fields,
// which are not written here.
bool EncodeFailure(uint32_t hresult, FrameWriter& writer) {
  writer.U32(kRapi1Failed);
  writer.U32(hresult);
  return writer.ok();
}

template <class Answer>
Outcome DecodeAnswer(Dialect dialect, ByteView body, Answer* answer) {
  BodyReader reader(body);
  if (dialect == Dialect::Rapi1) {
    uint32_t flag = 0, hresult = 0;
    if (!reader.U32(&flag)) return {reader.fault()};
    if (flag != kRapi1Succeeded && flag != kRapi1Failed) return {Fault::BadMarker};
    // As SynCE reads it: a flag with S_OK fails nothing, and the fields follow.
    if (flag == kRapi1Failed) {
      if (!reader.U32(&hresult)) return {reader.fault()};
      // For example, the body 01 00 00 00 05 00 07 80 gives DeviceFailed with 0x80070005.
      if (hresult != 0) return {Fault::DeviceFailed, hresult};
    }
  }
  forms::Decoder io(reader);
  // The answer is passed on as the caller set it up, not cleared first, because a FindAllFiles
  // answer brings its flags in with it.
  Layout(io, dialect, *answer);
  return {reader.fault()};
}

// The template bodies are visible only in this source file, so a request or answer type without a
// line below compiles for callers but does not link.
#define RAPI_WIRE_REQUEST(R)                                                   \
  template bool EncodeRequest<R>(Dialect, const R&, FrameWriter&);             \
  template Outcome DecodeRequest<R>(Dialect, BodyReader&, R*);
#define RAPI_WIRE_ANSWER(A)                                                    \
  template bool EncodeAnswer<A>(Dialect, const A&, FrameWriter&);              \
  template Outcome DecodeAnswer<A>(Dialect, ByteView, A*);

RAPI_WIRE_REQUEST(CreateFileRequest)
RAPI_WIRE_REQUEST(WriteFileRequest)
RAPI_WIRE_REQUEST(ReadFileRequest)
RAPI_WIRE_REQUEST(CloseHandleRequest)
RAPI_WIRE_REQUEST(FindNextFileRequest)
RAPI_WIRE_REQUEST(FindCloseRequest)
RAPI_WIRE_REQUEST(RegCloseKeyRequest)
RAPI_WIRE_REQUEST(DeleteFileRequest)
RAPI_WIRE_REQUEST(CreateDirectoryRequest)
RAPI_WIRE_REQUEST(RemoveDirectoryRequest)
RAPI_WIRE_REQUEST(GetFileAttributesRequest)
RAPI_WIRE_REQUEST(FindFirstFileRequest)
RAPI_WIRE_REQUEST(MoveFileRequest)
RAPI_WIRE_REQUEST(FindAllFilesRequest)
RAPI_WIRE_REQUEST(ShortcutRequest)
RAPI_WIRE_REQUEST(CreateProcessRequest)
RAPI_WIRE_REQUEST(SystemMetricsRequest)
RAPI_WIRE_REQUEST(RegOpenKeyRequest)
RAPI_WIRE_REQUEST(RegDeleteKeyRequest)
RAPI_WIRE_REQUEST(RegDeleteValueRequest)
RAPI_WIRE_REQUEST(RegCreateKeyRequest)
RAPI_WIRE_REQUEST(RegSetValueRequest)
RAPI_WIRE_REQUEST(RegQueryValueRequest)
RAPI_WIRE_REQUEST(RegEnumKeyRequest)
RAPI_WIRE_REQUEST(RegEnumValueRequest)

RAPI_WIRE_ANSWER(ResultAnswer)
RAPI_WIRE_ANSWER(WriteFileAnswer)
RAPI_WIRE_ANSWER(ReadFileAnswer)
RAPI_WIRE_ANSWER(RegOpenKeyAnswer)
RAPI_WIRE_ANSWER(RegCreateKeyAnswer)
RAPI_WIRE_ANSWER(CreateProcessAnswer)
RAPI_WIRE_ANSWER(FindAllFilesAnswer)
RAPI_WIRE_ANSWER(FindFileAnswer)
RAPI_WIRE_ANSWER(RegQueryValueAnswer)
RAPI_WIRE_ANSWER(RegEnumKeyAnswer)
RAPI_WIRE_ANSWER(RegEnumValueAnswer)

}  // namespace rapi::wire
