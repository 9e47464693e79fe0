/*
 * Turns one request of the private framing into a call on the terminal and writes back a flat
 * answer: the result, the last error, then the extra fields of that op. ServeOldRequest is the way
 * in; it runs Serve and replaces the answer with one from Failure when something is thrown. Serve
 * reads the fields strictly in the order they were sent, and where a request holds strings or data
 * it checks the reader before the terminal is called. Nothing is kept between requests; the
 * session number is only passed on to the terminal.
 */
#include "old_wire.h"

#include <cstdio>
#include <exception>

#include "rapi/rapi.h"

namespace rapi::terminal {
namespace {

void Put(wire::Writer& out, uint32_t result, uint32_t error) {
  out.U32(result);
  out.U32(error);
}

size_t Failure(wire::Op op, uint32_t error, std::span<uint8_t> answer) {
  wire::Writer out(answer);
  bool registry = op == wire::Op::RegOpenKey || op == wire::Op::RegCreateKey || op == wire::Op::RegSetValue ||
                  op == wire::Op::RegCloseKey;
  // Failure looks different by op: file creation returns the invalid handle, registry calls return
  // the error code itself as their result, and the others return 0.
  uint32_t result = op == wire::Op::CreateFile ? kInvalidHandle : registry ? error : 0;
  Put(out, result, error);
  // Four zeros cover the longest tail, that of CreateProcess, so a client that reads the extra
  // fields of its op finds them.
  for (int i = 0; i < 4; ++i) out.U32(0);
  return out.used();
}

size_t Serve(Terminal& t, uint32_t s, wire::Reader& in, wire::Op op, std::span<uint8_t> answer) {
  wire::Writer out(answer);
  auto plain = [&](const wire::ResultAnswer& a) { Put(out, a.result, a.lastError); };
  // As the former framing answered an unreadable request: the failure and the call's fields.
  auto bad = [&]() -> size_t {
    bool registry = op == wire::Op::RegOpenKey || op == wire::Op::RegCreateKey || op == wire::Op::RegSetValue;
    Put(out, op == wire::Op::CreateFile ? kInvalidHandle : registry ? kErrorInvalidParameter : 0, kErrorInvalidParameter);
    // The counts match the extra fields of the successful answers below: a key; a key and a
    // disposition; two handles and two ids. An op that gains a field there needs it here too.
    int fields = op == wire::Op::RegOpenKey ? 1 : op == wire::Op::RegCreateKey ? 2 : op == wire::Op::CreateProcess ? 4 : 0;
    for (int i = 0; i < fields; ++i) out.U32(0);
    return out.used();
  };
  switch (op) {
    case wire::Op::GetSystemMetrics: {
      int32_t index = static_cast<int32_t>(in.U32());
      // Metrics are signed and travel as their bit pattern: -1 goes out as 0xFFFFFFFF.
      Put(out, static_cast<uint32_t>(t.SystemMetric(index)), 0);
      break;
    }
    case wire::Op::CreateFile: {
      std::u16string path = in.String();
      uint32_t access = in.U32(), share = in.U32(), creation = in.U32();
      // A fourth number is part of the request but is not used; reading it lets the check below
      // notice a request cut short there.
      in.U32();
      if (!in.ok()) return bad();
      plain(t.CreateFile(s, path, access, share, creation));
      break;
    }
    case wire::Op::WriteFile: {
      uint32_t handle = in.U32();
      auto blob = in.Blob();
      // Unlike the other ops, an unreadable write is answered as an invalid handle, with 0 bytes
      // written.
      if (!in.ok()) {
        Put(out, 0, kErrorInvalidHandle);
        out.U32(0);
        break;
      }
      wire::WriteFileAnswer a = t.WriteFile(s, handle, blob);
      Put(out, a.result, a.lastError);
      out.U32(a.written);
      break;
    }
    case wire::Op::CloseHandle: plain(t.CloseHandle(s, in.U32())); break;
    case wire::Op::DeleteFile: {
      std::u16string path = in.String();
      if (!in.ok()) return bad();
      plain(t.DeleteFile(path));
      break;
    }
    case wire::Op::CreateDirectory: {
      std::u16string path = in.String();
      if (!in.ok()) return bad();
      plain(t.CreateDirectory(path));
      break;
    }
    case wire::Op::RegOpenKey: {
      uint32_t key = in.U32();
      std::u16string sub = in.String();
      if (!in.ok()) return bad();
      wire::RegOpenKeyAnswer a = t.RegOpenKey(s, key, sub);
      Put(out, a.result, a.lastError);
      out.U32(a.key);
      break;
    }
    case wire::Op::RegCreateKey: {
      uint32_t key = in.U32();
      std::u16string sub = in.String();
      // Read and dropped: the terminal takes no such argument.
      in.String();
      if (!in.ok()) return bad();
      wire::RegCreateKeyAnswer a = t.RegCreateKey(s, key, sub);
      Put(out, a.result, a.lastError);
      out.U32(a.key);
      out.U32(a.disposition);
      break;
    }
    case wire::Op::RegSetValue: {
      uint32_t key = in.U32();
      std::u16string name = in.String();
      uint32_t type = in.U32();
      auto blob = in.Blob();
      if (!in.ok()) return bad();
      plain(t.RegSetValue(s, key, name, type, blob));
      break;
    }
    case wire::Op::RegCloseKey: plain(t.RegCloseKey(s, in.U32())); break;
    case wire::Op::CreateShortcut: {
      std::u16string shortcut = in.String(), target = in.String();
      if (!in.ok()) return bad();
      plain(t.CreateShortcut(shortcut, target));
      break;
    }
    case wire::Op::CreateProcess: {
      std::u16string program = in.String(), commandLine = in.String();
      if (!in.ok()) return bad();
      wire::CreateProcessAnswer a = t.CreateProcess(s, program, commandLine);
      Put(out, a.result, a.lastError);
      out.U32(a.info.process);
      out.U32(a.info.thread);
      out.U32(a.info.processId);
      out.U32(a.info.threadId);
      break;
    }
    default: Put(out, 0, kErrorInvalidFunction); break;
  }
  return out.used();
}

}  // namespace

size_t ServeOldRequest(Terminal& terminal, uint32_t session, wire::Reader& in, wire::Op op,
                       std::span<uint8_t> answer) noexcept {
  // The function is noexcept, so an exception that got out would end the program. An answer may be
  // half written by then; Failure starts again at the front of the same buffer.
  try {
    return Serve(terminal, session, in, op, answer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ce-terminal: session %u: request %u failed: %s\n", session, static_cast<unsigned>(op), e.what());
  } catch (...) {
    std::fprintf(stderr, "ce-terminal: session %u: request %u failed\n", session, static_cast<unsigned>(op));
  }
  return Failure(op, kErrorGenFailure, answer);
}

}  // namespace rapi::terminal
