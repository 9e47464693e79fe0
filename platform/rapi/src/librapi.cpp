// The exported Ce* entry points: argument checks, then one call on the device's wire each.

#include "rapi/rapi.h"
#include "session.h"

using rapi::Session;
namespace wire = rapi::wire;

namespace {

// Checks a required pointer. On null it leaves kErrorInvalidParameter (87) for CeGetLastError and
// returns true, so the caller can return its own failure value before anything is sent.
bool Missing(const void* p) {
  if (p != nullptr) return false;
  Session::Instance().SetLastError(rapi::kErrorInvalidParameter);
  return true;
}

template <class Request>
int32_t BoolCall(const Request& request) {
  wire::ResultAnswer a;
  return Session::Instance().Call(request, &a) ? static_cast<int32_t>(a.result) : 0;
}

// Registry calls answer their LONG; without an answer, the reason in the last error.
template <class Request, class Answer>
int32_t RegistryCall(const Request& request, Answer* a) {
  if (!Session::Instance().Call(request, a)) return static_cast<int32_t>(CeGetLastError());
  return static_cast<int32_t>(a->result);
}

}  // namespace

extern "C" {

int32_t CeRapiInitEx(RapiInit* init) { return Session::Instance().Init(init); }

int32_t CeRapiUninit(void) { return Session::Instance().Uninit(); }

uint32_t CeGetLastError(void) { return Session::Instance().LastError(); }

int32_t CeRapiGetError(void) { return Session::Instance().RapiError(); }

int32_t CeGetSystemMetrics(int32_t index) {
  wire::ResultAnswer a;
  return Session::Instance().Call(wire::SystemMetricsRequest{static_cast<uint32_t>(index)}, &a)
             ? static_cast<int32_t>(a.result)
             : 0;
}

uint32_t CeCreateFile(const RapiChar* fileName, uint32_t desiredAccess, uint32_t shareMode, void*,
                      uint32_t creationDisposition, uint32_t flagsAndAttributes, uint32_t templateFile) {
  if (Missing(fileName)) return rapi::kInvalidHandle;
  wire::ResultAnswer a;
  wire::CreateFileRequest r{fileName, desiredAccess, shareMode, creationDisposition, flagsAndAttributes, templateFile};
  return Session::Instance().Call(r, &a) ? a.result : rapi::kInvalidHandle;
}

int32_t CeWriteFile(uint32_t file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten, void*) {
  // Zeroed first, so that each failing return below leaves a count of 0.
  if (bytesWritten != nullptr) *bytesWritten = 0;
  // A null buffer is accepted with a count of 0; WriteBehind then still sends one empty block.
  if (bytesToWrite > 0 && Missing(buffer)) return 0;
  // Accepted for the device: the answer comes later, and a refusal with it is reported by the
  // next write on this file or by its close.
  if (!Session::Instance().WriteBehind(file, static_cast<const uint8_t*>(buffer), bytesToWrite)) return 0;
  if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
  return 1;
}

int32_t CeCloseHandle(uint32_t object) { return Session::Instance().Close(object) ? 1 : 0; }

int32_t CeDeleteFile(const RapiChar* fileName) {
  if (Missing(fileName)) return 0;
  return BoolCall(wire::DeleteFileRequest{fileName});
}

int32_t CeCreateDirectory(const RapiChar* pathName, void*) {
  if (Missing(pathName)) return 0;
  return BoolCall(wire::CreateDirectoryRequest{pathName});
}

int32_t CeRegOpenKeyEx(uint32_t key, const RapiChar* subKey, uint32_t, uint32_t, uint32_t* result) {
  if (Missing(result)) return static_cast<int32_t>(rapi::kErrorInvalidParameter);
  *result = 0;
  wire::RegOpenKeyAnswer a;
  int32_t rc = RegistryCall(wire::RegOpenKeyRequest{key, subKey}, &a);
  if (rc == 0) *result = a.key;
  return rc;
}

int32_t CeRegCreateKeyEx(uint32_t key, const RapiChar* subKey, uint32_t, const RapiChar* className, uint32_t,
                         uint32_t, void*, uint32_t* result, uint32_t* disposition) {
  if (Missing(result)) return static_cast<int32_t>(rapi::kErrorInvalidParameter);
  *result = 0;
  wire::RegCreateKeyAnswer a;
  int32_t rc = RegistryCall(wire::RegCreateKeyRequest{key, subKey, className}, &a);
  if (rc == 0) {
    *result = a.key;
    if (disposition != nullptr) *disposition = a.disposition;
  }
  return rc;
}

int32_t CeRegSetValueEx(uint32_t key, const RapiChar* valueName, uint32_t, uint32_t type, const uint8_t* data,
                        uint32_t dataSize) {
  if (dataSize > 0 && Missing(data)) return static_cast<int32_t>(rapi::kErrorInvalidParameter);
  wire::ResultAnswer a;
  return RegistryCall(wire::RegSetValueRequest{key, valueName, type, {data, dataSize}}, &a);
}

int32_t CeRegCloseKey(uint32_t key) {
  wire::ResultAnswer a;
  return RegistryCall(wire::RegCloseKeyRequest{key}, &a);
}

int32_t CeSHCreateShortcut(const RapiChar* shortcut, const RapiChar* target) {
  if (Missing(shortcut) || Missing(target)) return 0;
  return BoolCall(wire::ShortcutRequest{shortcut, target});
}

int32_t CeCreateProcess(const RapiChar* applicationName, const RapiChar* commandLine, void*, void*, int32_t,
                        uint32_t creationFlags, void*, const RapiChar*, void*,
                        RapiProcessInformation* processInformation) {
  if (Missing(applicationName)) return 0;
  wire::CreateProcessAnswer a;
  if (!Session::Instance().Call(wire::CreateProcessRequest{applicationName, commandLine, creationFlags}, &a)) return 0;
  if (a.result != 0 && processInformation != nullptr)
    *processInformation = {a.info.process, a.info.thread, a.info.processId, a.info.threadId};
  return static_cast<int32_t>(a.result);
}

}  // extern "C"
