/*
 * Serves one session of the PC on the real wire. ServeRapiSession reads a length header and a
 * body, AnswerRequest takes the call number off the body, and a Dispatch finds the member that
 * decodes the rest, calls the terminal and encodes the answer for the loop to write. Requests are
 * handled one at a time, so answers leave in the order of the requests. The dialect decides how
 * requests are decoded, how answers are encoded and what a refusal looks like. A refused call
 * still gets an answer and the session goes on; a failed read or write, or an oversized request,
 * ends it.
 */
#include "rapi_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <exception>

#include "ce/byte_order.h"
#include "ce/descriptor_io.h"
#include "rapi/rapi.h"
#include "rapi/wire/calls.h"

namespace rapi::terminal {
namespace {

using wire::Call;
using wire::Dialect;

// Given when a name or value is larger than the room the PC said it has.
constexpr uint32_t kErrorMoreData = 234;
// What a RAPI1 device fails an unreadable request with.
constexpr uint32_t kEInvalidArgHresult = 0x80070057u;
// For a call number that is unknown or has no row in kCalls.
constexpr uint32_t kENotImplHresult = 0x80004001u;
// For a call that threw while it was served.
constexpr uint32_t kEFailHresult = 0x80004005u;

// Encodes by `encode(writer)` into `*frame`, growing it until the answer fits; an answer
// beyond any a PC would read (a search of a folder of millions) fails the call instead.
template <class Encode>
void Put(Dialect d, std::vector<uint8_t>* frame, Encode encode) {
  // Starts from the size the last answer left, but at least 512, and doubles. After an answer of
  // 1024 bytes, one of 3000 is tried at 1024, 2048 and 4096, then the frame is cut to 3000.
  // `encode` runs anew for each size, so it must have no side effects: the terminal has to be
  // called before, not inside it.
  for (size_t room = std::max<size_t>(frame->size(), 512); room <= (64u << 20); room *= 2) {
    frame->resize(room);
    wire::FrameWriter writer(*frame);
    if (encode(writer)) {
      frame->resize(writer.Finish().size());
      return;
    }
  }
  frame->resize(64);
  wire::FrameWriter small(*frame);
  wire::EncodeAnswer(d, wire::ResultAnswer{kErrorGenFailure, 0}, small);
  frame->resize(small.Finish().size());
}

// The answer of a call that could not be served: RAPI1 fails it with `hresult`, RAPI2 answers
// the last error and a zero result, the form every call's answer begins with.
void Refuse(Dialect d, uint32_t hresult, uint32_t error, std::vector<uint8_t>* frame) {
  Put(d, frame, [&](wire::FrameWriter& w) {
    if (d == Dialect::Rapi1) return wire::EncodeFailure(hresult, w);
    return wire::EncodeAnswer(d, wire::ResultAnswer{error, 0}, w);
  });
}

// The answer is captured by reference, which is sound for a temporary because Put has finished
// encoding before Reply returns.
template <class Answer>
void Reply(Dialect d, const Answer& a, std::vector<uint8_t>* frame) {
  Put(d, frame, [&](wire::FrameWriter& w) { return wire::EncodeAnswer(d, a, w); });
}

// The terminal knows one time per file, the last write, and it stands for all three times on the
// wire.
wire::FindEntry EntryOf(const FoundFile& f) {
  wire::FindEntry e;
  e.attributes = f.attributes;
  e.creationTime = e.lastAccessTime = e.lastWriteTime = f.writeTime;
  // The 64-bit size travels as two halves: 5 GiB is 0x140000000, so the high half is 1 and the low
  // half 0x40000000.
  e.sizeHigh = static_cast<uint32_t>(f.size >> 32);
  e.sizeLow = static_cast<uint32_t>(f.size);
  e.name = wire::Text(f.name);
  return e;
}

// Lives for a single request. Each serving member decodes what is left of the body, calls the
// terminal at most once and leaves one answer in the output vector; a request that does not decode
// never reaches the terminal.
class Dispatch {
 public:
  Dispatch(Terminal& t, uint32_t session, Dialect d, wire::BodyReader& in, std::vector<uint8_t>* out)
      : t_(t), s_(session), d_(d), in_(in), out_(out) {}

  // Answers `call`, whose request is what is left of the body.
  void Serve(Call call);

  // Also serves requests that decode but lack a string the call cannot do without, and
  // AnswerRequest when not even the call number can be read.
  void Bad() { Refuse(d_, kEInvalidArgHresult, kErrorInvalidParameter, out_); }

 private:
  // Each call the terminal serves, and what serves it.
  struct CallEntry {
    Call call;
    void (Dispatch::*serve)();
  };
  static const CallEntry kCalls[];

  template <class Request>
  bool Read(Request* r) {
    return wire::DecodeRequest(d_, in_, r).ok();
  }

  void GetSystemMetrics() {
    wire::SystemMetricsRequest r;
    if (!Read(&r)) return Bad();
    // The answer structures take the last error first and the result second, so the metric goes in
    // the second place.
    return Reply(d_, wire::ResultAnswer{0, static_cast<uint32_t>(t_.SystemMetric(static_cast<int32_t>(r.index)))}, out_);
  }
  void CreateFile() {
    wire::CreateFileRequest r;
    if (!Read(&r)) return Bad();
    return Reply(d_, t_.CreateFile(s_, r.path.ToUtf16(), r.access, r.share, r.disposition), out_);
  }
  void WriteFile() {
    wire::WriteFileRequest r;
    if (!Read(&r)) return Bad();
    return Reply(d_, t_.WriteFile(s_, r.handle, r.data), out_);
  }
  void ReadFile() {
    wire::ReadFileRequest r;
    if (!Read(&r)) return Bad();
    std::vector<uint8_t> data;
    wire::ResultAnswer a = t_.ReadFile(s_, r.handle, r.size, &data);
    return Reply(d_, wire::ReadFileAnswer{a.lastError, a.result, data}, out_);
  }
  void MoveFile() {
    wire::MoveFileRequest r;
    if (!Read(&r)) return Bad();
    return Reply(d_, t_.MoveFile(r.from.ToUtf16(), r.to.ToUtf16()), out_);
  }
  void FindAllFiles() {
    wire::FindAllFilesRequest r;
    if (!Read(&r)) return Bad();
    std::vector<FoundFile> found;
    // Takes no session because no handle is given out: the whole listing goes back in one answer,
    // unlike the FindFirstFile and FindNextFile pair.
    wire::ResultAnswer a = t_.FindFiles(r.path.ToUtf16(), &found);
    wire::FindAllFilesAnswer answer;
    answer.flags = r.flags;
    answer.lastError = a.lastError;
    for (const FoundFile& f : found) answer.entries.push_back(EntryOf(f));
    return Reply(d_, answer, out_);
  }
  void FindFirstFile() {
    wire::FindFirstFileRequest r;
    if (!Read(&r)) return Bad();
    FoundFile first;
    wire::ResultAnswer a = t_.FindFirst(s_, r.path.ToUtf16(), &first);
    wire::FindFileAnswer answer{a.lastError, a.result, {}};
    // A search that failed to start is marked by the invalid handle, not by 0; the entry is then
    // left unset. FindNextFile below marks its end with 0 instead.
    if (a.result != kInvalidHandle) answer.entry = EntryOf(first);
    return Reply(d_, answer, out_);
  }
  void FindNextFile() {
    wire::FindNextFileRequest r;
    if (!Read(&r)) return Bad();
    FoundFile next;
    wire::ResultAnswer a = t_.FindNext(s_, r.handle, &next);
    wire::FindFileAnswer answer{a.lastError, a.result, {}};
    if (a.result != 0) answer.entry = EntryOf(next);
    return Reply(d_, answer, out_);
  }
  void SHCreateShortcut() {
    wire::ShortcutRequest r;
    if (!Read(&r) || !r.shortcut.present() || !r.target.present()) return Bad();
    return Reply(d_, t_.CreateShortcut(r.shortcut.ToUtf16(), r.target.ToUtf16()), out_);
  }
  void CreateProcess() {
    wire::CreateProcessRequest r;
    // Only the program is required; a missing command line is let through.
    if (!Read(&r) || !r.program.present()) return Bad();
    return Reply(d_, t_.CreateProcess(s_, r.program.ToUtf16(), r.commandLine.ToUtf16()), out_);
  }
  void RegOpenKeyEx() {
    wire::RegOpenKeyRequest r;
    if (!Read(&r)) return Bad();
    return Reply(d_, t_.RegOpenKey(s_, r.key, r.name.ToUtf16()), out_);
  }
  void RegCreateKeyEx() {
    wire::RegCreateKeyRequest r;
    if (!Read(&r)) return Bad();
    return Reply(d_, t_.RegCreateKey(s_, r.key, r.subKey.ToUtf16()), out_);
  }
  void RegSetValueEx() {
    wire::RegSetValueRequest r;
    if (!Read(&r)) return Bad();
    return Reply(d_, t_.RegSetValue(s_, r.key, r.name.ToUtf16(), r.type, r.data), out_);
  }
  void RegQueryValueEx() {
    wire::RegQueryValueRequest r;
    if (!Read(&r)) return Bad();
    FoundValue v;
    wire::ResultAnswer a = t_.RegQueryValue(s_, r.key, r.name.ToUtf16(), &v);
    // Type and size are filled in even when no data was asked for, so the PC can ask for the size
    // first and fetch the value with a second call.
    wire::RegQueryValueAnswer answer{a.lastError, a.result, v.type, static_cast<uint32_t>(v.data.size()), {}};
    if (a.result == 0 && r.wantsData) {
      // A value of 16 bytes asked for with room for 10 gets the error alone, with type and size 0
      // and no data.
      if (v.data.size() > r.dataSize) return Reply(d_, wire::RegQueryValueAnswer{kErrorMoreData, kErrorMoreData, 0, 0, {}}, out_);
      answer.data = v.data;
    }
    return Reply(d_, answer, out_);
  }
  void RegEnumKeyEx() {
    wire::RegEnumKeyRequest r;
    if (!Read(&r)) return Bad();
    Units name;
    wire::ResultAnswer a = t_.RegEnumKey(s_, r.key, r.index, &name);
    // Equality is refused because the PC's buffer must also hold the ending null: with room for 8
    // units, a name of 7 fits and one of 8 does not.
    if (a.result == 0 && name.size() >= r.nameSize) a = {kErrorMoreData, kErrorMoreData};
    wire::RegEnumKeyAnswer answer{a.lastError, a.result, wire::Text(name), {}, {}};
    // No key times are kept, so RAPI1 is told 0 when it asks, and RAPI2 gets the field unset.
    if (r.wantsTime && d_ == Dialect::Rapi1) answer.lastWriteTime = 0;
    return Reply(d_, answer, out_);
  }
  void RegEnumValue() {
    wire::RegEnumValueRequest r;
    if (!Read(&r)) return Bad();
    FoundValue v;
    wire::ResultAnswer a = t_.RegEnumValue(s_, r.key, r.index, &v);
    // The name needs a unit for its ending null, hence >=. The data has no such extra, hence >: 16
    // bytes fit into room for 16.
    if (a.result == 0 && (v.name.size() >= r.nameSize || (r.wantsData && v.data.size() > r.dataSize)))
      a = {kErrorMoreData, kErrorMoreData};
    wire::RegEnumValueAnswer answer{a.lastError, a.result, wire::Text(v.name), v.type,
                                    static_cast<uint32_t>(v.data.size()), {}};
    if (r.wantsData) answer.data = v.data;
    return Reply(d_, answer, out_);
  }
  // Serves the calls whose request is one handle. The session goes along so that the terminal can
  // tell whose handle it is.
  template <class Request, auto method>
  void Handle() {
    Request r;
    if (!Read(&r)) return Bad();
    Reply(d_, (t_.*method)(s_, r.handle), out_);
  }
  // Serves the calls that take one path, which must be present. These terminal methods take no
  // session, as they neither use nor give out handles.
  template <class Request, auto method>
  void Path() {
    Request r;
    if (!Read(&r) || !r.path.present()) return Bad();
    Reply(d_, (t_.*method)(r.path.ToUtf16()), out_);
  }
  // Serves the calls that name something under an open key. The name is not required here, unlike
  // the path above.
  template <class Request, auto method>
  void KeyName() {
    Request r;
    if (!Read(&r)) return Bad();
    Reply(d_, (t_.*method)(s_, r.key, r.name.ToUtf16()), out_);
  }

  Terminal& t_;
  uint32_t s_;
  Dialect d_;
  wire::BodyReader& in_;
  std::vector<uint8_t>* out_;
};

// Serving another call takes a row here besides its member; without the row it is refused as not
// implemented. The order of the rows does not matter as long as each call stands once.
const Dispatch::CallEntry Dispatch::kCalls[] = {
    {Call::GetSystemMetrics, &Dispatch::GetSystemMetrics},
    {Call::CreateFile, &Dispatch::CreateFile},
    {Call::WriteFile, &Dispatch::WriteFile},
    {Call::ReadFile, &Dispatch::ReadFile},
    {Call::CloseHandle, &Dispatch::Handle<wire::CloseHandleRequest, &Terminal::CloseHandle>},
    {Call::FindClose, &Dispatch::Handle<wire::FindCloseRequest, &Terminal::FindClose>},
    {Call::RegCloseKey, &Dispatch::Handle<wire::RegCloseKeyRequest, &Terminal::RegCloseKey>},
    {Call::DeleteFile, &Dispatch::Path<wire::DeleteFileRequest, &Terminal::DeleteFile>},
    {Call::CreateDirectory, &Dispatch::Path<wire::CreateDirectoryRequest, &Terminal::CreateDirectory>},
    {Call::RemoveDirectory, &Dispatch::Path<wire::RemoveDirectoryRequest, &Terminal::RemoveDirectory>},
    {Call::GetFileAttributes, &Dispatch::Path<wire::GetFileAttributesRequest, &Terminal::GetFileAttributes>},
    {Call::MoveFile, &Dispatch::MoveFile},
    {Call::FindAllFiles, &Dispatch::FindAllFiles},
    {Call::FindFirstFile, &Dispatch::FindFirstFile},
    {Call::FindNextFile, &Dispatch::FindNextFile},
    {Call::SHCreateShortcut, &Dispatch::SHCreateShortcut},
    {Call::CreateProcess, &Dispatch::CreateProcess},
    {Call::RegOpenKeyEx, &Dispatch::RegOpenKeyEx},
    {Call::RegCreateKeyEx, &Dispatch::RegCreateKeyEx},
    {Call::RegSetValueEx, &Dispatch::RegSetValueEx},
    {Call::RegQueryValueEx, &Dispatch::RegQueryValueEx},
    {Call::RegEnumKeyEx, &Dispatch::RegEnumKeyEx},
    {Call::RegEnumValue, &Dispatch::RegEnumValue},
    {Call::RegDeleteKey, &Dispatch::KeyName<wire::RegDeleteKeyRequest, &Terminal::RegDeleteKey>},
    {Call::RegDeleteValue, &Dispatch::KeyName<wire::RegDeleteValueRequest, &Terminal::RegDeleteValue>},
};

void Dispatch::Serve(Call call) {
  for (const CallEntry& entry : kCalls) {
    if (entry.call == call) return (this->*entry.serve)();
  }
  Refuse(d_, kENotImplHresult, kErrorInvalidFunction, out_);
}

}  // namespace

void AnswerRequest(Terminal& terminal, uint32_t session, Dialect dialect, std::span<const uint8_t> body,
                   std::vector<uint8_t>* answer) {
  wire::BodyReader in(body);
  // The reader is held by reference, so although this is made first, it goes on behind the call
  // number that ReadCall takes off below.
  Dispatch dispatch(terminal, session, dialect, in, answer);
  std::optional<Call> call = wire::ReadCall(dialect, in);
  // Two different failures: a number that is read but unknown is refused as not implemented,
  // anything else, such as a body too short for a number, as an invalid argument.
  if (!call) {
    if (in.fault() == wire::Fault::UnknownCommand) return Refuse(dialect, kENotImplHresult, kErrorInvalidFunction, answer);
    return dispatch.Bad();
  }
  // Whatever goes wrong in one call fails that call only.
  try {
    dispatch.Serve(*call);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ce-terminal: session %u: a request failed: %s\n", session, e.what());
    // The answer is encoded again from its start, so nothing of a half-made one goes out.
    Refuse(dialect, kEFailHresult, kErrorGenFailure, answer);
  }
}

// Returns when the session is over, whatever the cause. It neither closes `fd` nor releases the
// session's handles; both are left to the caller.
void ServeRapiSession(Terminal& terminal, uint32_t session, int fd, Dialect dialect) {
  // The PC sends writes ahead of their answers; each answer must leave at once.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The limit is made anew for the header, the body and the answer, so a slow request can take
  // longer in all than one idle time.
  const std::chrono::milliseconds idle = terminal.options().idleTimeout;
  std::vector<uint8_t> body(kMaxRequestBody);  // made once per session
  std::vector<uint8_t> answer(1024);
  for (;;) {
    uint8_t header[wire::kFrameHeaderSize];
    // The usual end of a session: the PC closed the connection or sent nothing for the idle time.
    // No message is printed.
    if (!ce::ReadExact(fd, header, ce::IoLimit::Within(idle)).done()) break;
    uint32_t size = wire::FrameBodyLength(header);
    // Must come before the span is made, since `body` holds exactly kMaxRequestBody bytes; a
    // request of just that size still passes.
    if (size > kMaxRequestBody) {
      std::fprintf(stderr, "ce-terminal: session %u: a request of %u bytes, more than any call takes\n", session, size);
      // The session cannot go on: the unread body is still in the stream, and its bytes would be
      // taken for the next header.
      break;
    }
    std::span<uint8_t> request(body.data(), size);
    if (!ce::ReadExact(fd, request, ce::IoLimit::Within(idle)).done()) break;
    AnswerRequest(terminal, session, dialect, request, &answer);
    if (!ce::WriteAll(fd, answer, ce::IoLimit::Within(idle)).done()) break;
  }
}

}  // namespace rapi::terminal
