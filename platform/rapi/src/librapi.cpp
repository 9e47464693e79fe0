// The exported Ce* entry points: argument checks, then one exchange with the terminal each.

#include <string_view>

#include "rapi/rapi.h"
#include "session.h"

using rapi::Answer;
using rapi::Session;
namespace wire = rapi::wire;

namespace {

// A null string becomes an empty view, so an optional argument such as className or commandLine
// goes out as a string of count 0, just as an empty string does.
std::u16string_view View(const RapiChar* s) { return s == nullptr ? std::u16string_view() : std::u16string_view(s); }

// Checks a required pointer. On null it leaves kErrorInvalidParameter (87) for CeGetLastError and
// returns true, so the caller can return its own failure value before anything is sent.
bool Missing(const void* p) {
  if (p != nullptr) return false;
  Session::Instance().SetLastError(rapi::kErrorInvalidParameter);
  return true;
}

}  // namespace

extern "C" {

int32_t CeRapiInitEx(RapiInit* init) { return Session::Instance().Init(init); }

int32_t CeRapiUninit(void) { return Session::Instance().Uninit(); }

uint32_t CeGetLastError(void) { return Session::Instance().LastError(); }

// 0 stands for a failed exchange as well as for a metric of 0, so the result alone does not tell
// the two apart.
int32_t CeGetSystemMetrics(int32_t index) {
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::GetSystemMetrics));
    w.U32(static_cast<uint32_t>(index));
  };
  return Session::Instance().Call(build, &a) ? a.result : 0;
}

// The fields carry no tags, so they must be written in the order that the wire format gives for
// Op::CreateFile. The unnamed arguments are not sent.
uint32_t CeCreateFile(const RapiChar* fileName, uint32_t desiredAccess, uint32_t shareMode, void*,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes, uint32_t) {
  if (Missing(fileName)) return rapi::kInvalidHandle;
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::CreateFile));
    w.String(View(fileName));
    w.U32(desiredAccess);
    w.U32(shareMode);
    w.U32(creationDisposition);
    w.U32(flagsAndAttributes);
  };
  // The handle travels as a signed result: -1 turns back into 0xFFFFFFFF, which is kInvalidHandle,
  // so a refusal by the terminal and a failed exchange look alike to the caller.
  return Session::Instance().Call(build, &a) ? static_cast<uint32_t>(a.result) : rapi::kInvalidHandle;
}

int32_t CeWriteFile(uint32_t file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten, void*) {
  // Zeroed first, so that each failing return below leaves a count of 0.
  if (bytesWritten != nullptr) *bytesWritten = 0;
  // A null buffer is accepted with a count of 0; WriteBehind then still sends one empty block.
  if (bytesToWrite > 0 && Missing(buffer)) return 0;
  // Accepted for the terminal: the answer comes later, and a refusal with it is reported by
  // the next write on this file or by its close.
  if (!Session::Instance().WriteBehind(file, static_cast<const uint8_t*>(buffer), bytesToWrite)) return 0;
  if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
  return 1;
}

int32_t CeCloseHandle(uint32_t object) { return Session::Instance().Close(object) ? 1 : 0; }

// Serves the operations whose request is a single path and whose answer is a BOOL; a failed
// exchange gives FALSE too.
static int32_t PathCall(wire::Op op, const RapiChar* path) {
  if (Missing(path)) return 0;
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(op));
    w.String(View(path));
  };
  return Session::Instance().Call(build, &a) ? a.result : 0;
}

int32_t CeDeleteFile(const RapiChar* fileName) { return PathCall(wire::Op::DeleteFile, fileName); }

int32_t CeCreateDirectory(const RapiChar* pathName, void*) { return PathCall(wire::Op::CreateDirectory, pathName); }

int32_t CeRegOpenKeyEx(uint32_t key, const RapiChar* subKey, uint32_t, uint32_t, uint32_t* result) {
  if (Missing(result)) return static_cast<int32_t>(rapi::kErrorInvalidParameter);
  *result = 0;
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::RegOpenKey));
    w.U32(key);
    w.String(View(subKey));
  };
  // Registry calls return their error code directly, so a failed exchange is turned into the code
  // that the session recorded for it.
  if (!Session::Instance().Call(build, &a)) return static_cast<int32_t>(CeGetLastError());
  uint32_t opened = a.fields.U32();
  // The key is handed out only on success; otherwise *result keeps the 0 set above.
  if (a.result == 0) *result = opened;
  return a.result;
}

int32_t CeRegCreateKeyEx(uint32_t key, const RapiChar* subKey, uint32_t, const RapiChar* className, uint32_t,
                         uint32_t, void*, uint32_t* result, uint32_t* disposition) {
  if (Missing(result)) return static_cast<int32_t>(rapi::kErrorInvalidParameter);
  *result = 0;
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::RegCreateKey));
    w.U32(key);
    w.String(View(subKey));
    w.String(View(className));
  };
  if (!Session::Instance().Call(build, &a)) return static_cast<int32_t>(CeGetLastError());
  // Both fields are read in wire order even when disposition is null, because each read moves the
  // position on to the next field.
  uint32_t created = a.fields.U32();
  uint32_t how = a.fields.U32();
  if (a.result == 0) {
    *result = created;
    if (disposition != nullptr) *disposition = how;
  }
  return a.result;
}

// A value is not split the way a file write is: Writer::Blob refuses more than kMaxBlob, 65536
// bytes, in one request.
int32_t CeRegSetValueEx(uint32_t key, const RapiChar* valueName, uint32_t, uint32_t type, const uint8_t* data,
                        uint32_t dataSize) {
  if (dataSize > 0 && Missing(data)) return static_cast<int32_t>(rapi::kErrorInvalidParameter);
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::RegSetValue));
    w.U32(key);
    w.String(View(valueName));
    w.U32(type);
    w.Blob(data, dataSize);
  };
  if (!Session::Instance().Call(build, &a)) return static_cast<int32_t>(CeGetLastError());
  return a.result;
}

// Keys need only a plain exchange here, since the record of refused writes that Session::Close
// consults concerns files.
int32_t CeRegCloseKey(uint32_t key) {
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::RegCloseKey));
    w.U32(key);
  };
  if (!Session::Instance().Call(build, &a)) return static_cast<int32_t>(CeGetLastError());
  return a.result;
}

int32_t CeSHCreateShortcut(const RapiChar* shortcut, const RapiChar* target) {
  if (Missing(shortcut) || Missing(target)) return 0;
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::CreateShortcut));
    w.String(View(shortcut));
    w.String(View(target));
  };
  return Session::Instance().Call(build, &a) ? a.result : 0;
}

int32_t CeCreateProcess(const RapiChar* applicationName, const RapiChar* commandLine, void*, void*, int32_t,
                        uint32_t, void*, const RapiChar*, void*, RapiProcessInformation* processInformation) {
  if (Missing(applicationName)) return 0;
  Answer a;
  auto build = [&](wire::Writer& w) {
    w.U8(static_cast<uint8_t>(wire::Op::CreateProcess));
    w.String(View(applicationName));
    w.String(View(commandLine));
  };
  if (!Session::Instance().Call(build, &a)) return 0;
  // Braces evaluate their elements from left to right, so the four reads match the wire order
  // hProcess, hThread, pid, tid. A call with parentheses would leave that order open.
  RapiProcessInformation info{a.fields.U32(), a.fields.U32(), a.fields.U32(), a.fields.U32()};
  if (a.result != 0 && processInformation != nullptr) *processInformation = info;
  return a.result;
}

}  // extern "C"
