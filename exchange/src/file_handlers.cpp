/*
 * Serves the file commands of the answering side. Each handler reads its arguments from the
 * request, acts through server.files, then writes its answer from the start of server.buffer and
 * leaves the length in answerLength for ServeConnection to send. The answer overwrites the
 * request, so arguments must be used or copied before it is written. Handles from the peer count
 * only while server.objects lists them as files: OpenFile adds them, CloseFile removes them, and
 * the rest look them up first.
 */
#include <algorithm>
#include <cstring>

#include "handler_support.h"
#include "handlers.h"
#include "log.h"

namespace qdx {
namespace {

// Used where the answer is the result word alone. The peer learns 1 or 0 and no cause, so a
// malformed request looks the same as a failed file call.
void AnswerResult(ServerEndpoint& server, bool ok) {
  MessageWriter answer = Answer(server);
  answer.Number(ok ? 1 : 0);
  Finish(server, answer);
  LogMessage("SendAnswer: result=%08X", Logged(server, 0));
}

// A handle argument that names a live object of `kind`.
bool TakeHandle(ServerEndpoint& server, MessageReader& args, ObjectKind kind, uint32_t* handle) {
  // The kind is part of the lookup, so a search handle passed to a file command is refused before
  // it reaches server.files.
  return args.Number(handle) && server.objects.Lookup(*handle, kind);
}

}  // namespace

void HandleOpenFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  if (TakePath(server, args)) {
    handle = server.files.OpenExisting(server.narrowPath.get());
    if (handle != kNoHandle && !server.objects.Add(handle, ObjectKind::File)) {
      server.files.CloseFile(handle);  // a full table: nothing stays open for this request
      handle = kNoHandle;
    }
  }
  // After a refused path this logs an empty name, because TakePath empties the buffer before it
  // checks the text.
  LogMessage("%08X = OpenFile(%s)", handle, server.narrowPath.get());
  MessageWriter answer = Answer(server);
  answer.Number(handle != kNoHandle ? 1 : 0).Number(handle);
  Finish(server, answer);
  LogMessage("SendAnswer: result=%08X handle=%08X", Logged(server, 0), Logged(server, 4));
}

void HandleCloseFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  // The table entry goes only after a successful close. If the close fails, the handle stays
  // listed, and CloseAll still covers it when the connection ends.
  bool ok = TakeHandle(server, args, ObjectKind::File, &handle) && server.files.CloseFile(handle);
  if (ok) server.objects.Remove(handle);
  LogMessage("%08X = CloseFile(%08X)", ok ? 1u : 0u, handle);
  AnswerResult(server, ok);
}

// Doesn't use MessageWriter: the data is read into its final place first, and the two header words
// are filled in once the outcome is known.
void HandleReadFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  uint32_t count = 0;
  bool valid = TakeHandle(server, args, ObjectKind::File, &handle) && args.Number(&count);
  // The peer's count is only a wish: the smallest of it, the frame limit and the room behind the
  // answer header wins, so the read cannot run past the buffer. The read may overwrite the
  // request, which is fine here as handle and count are already copied out.
  size_t capped = std::min<size_t>({count, kMaxFrameLength,
                                    ServerEndpoint::bufferSize - command::kDataAnswerHeader});
  size_t done = 0;
  // Straight from the file into the answer, after its result and count.
  bool ok = valid && server.files.Read(handle, server.buffer.get() + command::kDataAnswerHeader,
                                       capped, &done);
  // A failed read answers with the header alone, whatever Read had put into the buffer.
  if (!ok) done = 0;
  LogMessage("%08X = ReadFile(%08X,buf,%08X,%08X)", ok ? 1u : 0u, handle,
             static_cast<uint32_t>(capped), static_cast<uint32_t>(done));
  PutBE32(server.buffer.get(), ok ? 1 : 0);
  PutBE32(server.buffer.get() + 4, static_cast<uint32_t>(done));
  // The length follows the bytes read, not the bytes asked for: 100 read out of 4096 wanted sends
  // the header plus 100.
  server.answerLength = static_cast<uint32_t>(command::kDataAnswerHeader + done);
  // Logged takes the big-endian word as little-endian, so success shows as 01000000, while the
  // read count is printed as a plain number.
  LogMessage("SendAnswer: result=%08X, read=%08X, buf", Logged(server, 0),
             static_cast<uint32_t>(done));
}

void HandleWriteFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  uint32_t count = 0;
  bool valid = TakeHandle(server, args, ObjectKind::File, &handle) && args.Number(&count);
  // remaining() must be taken after both numbers are read, when only the data is left. A request
  // that claims 500 bytes but carries 200 writes at most 200.
  size_t capped = std::min<size_t>({count, kMaxFrameLength, args.remaining()});
  size_t done = 0;
  // Straight from the request; the 8-byte answer lies wholly before the data.
  bool ok = valid && server.files.Write(handle, args.cursor(), capped, &done);
  LogMessage("%08X = WriteFile(%08X,buf,%08X,%08X)", ok ? 1u : 0u, handle,
             static_cast<uint32_t>(capped), static_cast<uint32_t>(done));
  MessageWriter answer = Answer(server);
  answer.Number(ok ? 1 : 0).Number(static_cast<uint32_t>(done));
  Finish(server, answer);
  LogMessage("SendAnswer: result=%08X, write=%08X", Logged(server, 0), Logged(server, 4));
}

// Existence is tested by opening: a file that is there but cannot be opened is reported as
// missing. The trial handle is closed at once and never enters server.objects.
void HandleExistFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t trial = kNoHandle;
  if (TakePath(server, args)) {
    trial = server.files.OpenExisting(server.narrowPath.get());
    if (trial != kNoHandle) server.files.CloseFile(trial);
  }
  LogMessage("%08X = ExistFile(%s)", trial, server.narrowPath.get());
  AnswerResult(server, trial != kNoHandle);
}

void HandleSeekFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  uint32_t position = 0;
  // Starts negative so that a bad handle or a missing position ends in the same failure answer as
  // a failed seek.
  int64_t now = -1;
  if (TakeHandle(server, args, ObjectKind::File, &handle) && args.Number(&position)) {
    now = server.files.Seek(handle, static_cast<int32_t>(position));  // signed on the wire
  }
  // The new position goes to the log only, cut to 32 bits; the peer is told just whether the seek
  // worked.
  LogMessage("%08X = SeekFile(%08X,%08X)", now < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(now),
             handle, position);
  AnswerResult(server, now >= 0);
}

void HandleDeleteFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  bool ok = TakePath(server, args) && server.files.Delete(server.narrowPath.get());
  LogMessage("%08X = DeleteFile(%s)", ok ? 1u : 0u, server.narrowPath.get());
  AnswerResult(server, ok);
}

// Leaves nothing open: the new file is closed again at once and its handle is not sent, so a peer
// that wants to write must follow with OpenFile. The handle in the log is already closed.
void HandleCreateFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  if (TakePath(server, args)) {
    handle = server.files.CreateAlways(server.narrowPath.get());
    if (handle != kNoHandle) server.files.CloseFile(handle);
  }
  LogMessage("%08X = CreateFile(%s)", handle, server.narrowPath.get());
  AnswerResult(server, handle != kNoHandle);
}

void HandleLengthFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  uint64_t size = 0;
  bool ok = TakeHandle(server, args, ObjectKind::File, &handle) && server.files.Size(handle, &size);
  // Fails rather than cutting the size: 0x140000000 bytes would otherwise be cast to 0x40000000
  // and look like a valid length.
  if (ok && size > kMaxFileSize) {
    LogMessage("LengthFile(%08X): %llu bytes, more than a 32-bit length carries", handle,
               static_cast<unsigned long long>(size));
    ok = false;
  }
  // Any failure sends FFFFFFFF as the length, next to a result of 0.
  const uint32_t length = ok ? static_cast<uint32_t>(size) : 0xFFFFFFFFu;
  LogMessage("%08X = LengthFile(%08X)", length, handle);
  MessageWriter answer = Answer(server);
  answer.Number(ok ? 1 : 0).Number(length);
  Finish(server, answer);
  LogMessage("SendAnswer: result=%08X len=%08X", Logged(server, 0), Logged(server, 4));
}

void HandleTrimFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  uint32_t handle = kNoHandle;
  uint32_t length = 0;
  bool valid = TakeHandle(server, args, ObjectKind::File, &handle) && args.Number(&length);
  LogMessage("TrimFile(%08X,%08X)", handle, length);
  // Trimming is a seek followed by ending the file at that point, so it also moves the handle's
  // position. If the seek fails, the end of the file is not touched.
  bool ok = valid && server.files.Seek(handle, length) >= 0 && server.files.EndFileHere(handle);
  AnswerResult(server, ok);
}

// Needs two paths at once, so it copies them into local buffers instead of the single narrowPath.
// Both limits must stay below 512 to leave room for the zero byte.
void HandleRenameFile(ServerEndpoint& server) {
  MessageReader args = Arguments(server);
  char oldPath[512];
  char newPath[512];
  std::string_view newText;
  bool valid = TakeText(args, oldPath, command::kRenameOldPathMax) && args.Text(&newText);
  newPath[0] = '\0';
  if (valid) {
    // newText still points into the request and is copied by length. A longer new path is cut to
    // the limit, whereas TakeText refuses an old path that is too long.
    size_t n = std::min(newText.size(), command::kRenameNewPathMax);
    std::memcpy(newPath, newText.data(), n);
    newPath[n] = '\0';
    LogMessage("RenameFile(%s, %s)", oldPath, newPath);
  }
  // Move runs only when both texts were read, and before AnswerResult writes the answer.
  AnswerResult(server, valid && server.files.Move(oldPath, newPath));
}

}  // namespace qdx
