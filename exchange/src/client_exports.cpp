// The C entry points of the asking side.
#include "qdx_ce.h"

#include "client.h"
#include "process_instance.h"

namespace {

// Builds a fresh Client for each call over the one process instance, so nothing held in a Client
// object lasts from call to call; a handle from RemOpenFile serves a later RemReadFile because it
// is a number the peer gave out. Calls belong between library load and unload, the span in which
// the instance exists.
qdx::Client TheClient() { return qdx::Client(qdx::ProcessInstance()); }

}  // namespace

extern "C" {

// Returns 1 when the peer's result is exactly 1. A refused open may still overwrite *handle with
// the number in its answer, so test the return value and not the handle.
int32_t RemOpenFile(const char* path, int32_t* handle) {
  return TheClient().OpenFile(path, handle);
}

// 1 means that the peer answered, not that it closed something: the result inside the answer is
// not looked at.
int32_t RemCloseFile(int32_t handle) {
  return TheClient().CloseFile(handle);
}

int32_t RemOpenSqlBase(const char* name, int32_t* handle) {
  return TheClient().OpenSqlBase(name, handle);
}

int32_t RemCloseSqlBase(int32_t handle) {
  return TheClient().CloseSqlBase(handle);
}

// The number of bytes received is not passed on here. An answer that carries 10 of 100 requested
// bytes returns 1 and fills the first 10 bytes of the buffer.
int32_t RemReadFile(int32_t handle, void* buffer, uint32_t count) {
  return TheClient().ReadFile(handle, buffer, count);
}

int32_t RemWriteFile(int32_t handle, const void* data, uint32_t count) {
  return TheClient().WriteFile(handle, data, count);
}

int32_t RemSeekFile(int32_t handle, int32_t position) {
  return TheClient().SeekFile(handle, position);
}

int32_t RemExistFile(const char* path) {
  return TheClient().ExistFile(path);
}

int32_t RemExistDir(const char* path) {
  return TheClient().ExistDir(path);
}

int32_t RemDeleteFile(const char* path) {
  return TheClient().DeleteFile(path);
}

int32_t RemCreateFile(const char* path) {
  return TheClient().CreateFile(path);
}

int32_t RemRenameFile(const char* old_path, const char* new_path) {
  return TheClient().RenameFile(old_path, new_path);
}

int32_t RemCreateDir(const char* path) {
  return TheClient().CreateDir(path);
}

int32_t RemDeleteDir(const char* path) {
  return TheClient().DeleteDir(path);
}

// *length may be written even when the call returns 0, because a refusal can carry a number too.
int32_t RemLengthFile(int32_t handle, uint32_t* length) {
  return TheClient().LengthFile(handle, length);
}

// Clears *handle and the first byte of entry before anything is sent, so a non-null entry needs
// room for at least one byte, even for a call that fails.
int32_t RemFindFirstFile(const char* pattern, int32_t* handle, void* entry) {
  return TheClient().FindFirstFile(pattern, handle, entry);
}

int32_t RemFindNextFile(int32_t handle, void* entry) {
  return TheClient().FindNextFile(handle, entry);
}

int32_t RemFindFirstFileFull(const char* pattern, int32_t* handle, void* entry) {
  return TheClient().FindFirstFileFull(pattern, handle, entry);
}

int32_t RemFindNextFileFull(int32_t handle, void* entry) {
  return TheClient().FindNextFileFull(handle, entry);
}

int32_t RemFindFirstDir(const char* pattern, int32_t* handle, void* entry) {
  return TheClient().FindFirstDir(pattern, handle, entry);
}

int32_t RemFindNextDir(int32_t handle, void* entry) {
  return TheClient().FindNextDir(handle, entry);
}

int32_t RemGetFileDate(const char* path, char* text) {
  return TheClient().GetFileDate(path, text);
}

int32_t RemFindClose(int32_t handle) {
  return TheClient().FindClose(handle);
}

int32_t RemTrimFile(int32_t handle, uint32_t length) {
  return TheClient().TrimFile(handle, length);
}

int32_t RemPrintMessage(int32_t first, int32_t second, const char* message) {
  return TheClient().PrintMessage(first, second, message);
}

// Leaves *version as it was on failure, and also on success when the answer stops after its
// result; set it beforehand to tell the cases apart.
int32_t RemGetServerVersion(int32_t* version) {
  return TheClient().GetServerVersion(version);
}

int32_t RemGetQdxMaxBuffer(uint32_t* size) {
  return TheClient().GetQdxMaxBuffer(size);
}

int32_t RemGetTerminalVersion(char* text) {
  return TheClient().GetTerminalVersion(text);
}

// The number travels as 32 unsigned bits and is stored as signed, so 0x80000000 and above show up
// as negative values.
int32_t RemGetFreeSpace(const char* path, int32_t* free_space) {
  return TheClient().GetFreeSpace(path, free_space);
}

int32_t RemConvertTableTextToBin(const char* first, const char* second) {
  return TheClient().ConvertTableTextToBin(first, second);
}

int32_t RemConvertSqlTableTextToBin(const char* first, const char* second) {
  return TheClient().ConvertSqlTableTextToBin(first, second);
}

int32_t RemConvertTableV3TextToBin(const char* first, const char* second) {
  return TheClient().ConvertTableV3TextToBin(first, second);
}

int32_t RemConvertTableBinToText(const char* first, const char* second) {
  return TheClient().ConvertTableBinToText(first, second);
}

// Neither text may be null; a command without parameters takes an empty string. The return value
// tells whether the peer's result was nonzero, while *value receives the separate number that
// follows it.
int32_t RemExecuteCommand(const char* command, const char* parameters, int32_t number, int32_t* value) {
  return TheClient().ExecuteCommand(command, parameters, number, value);
}

int32_t RemGetDelimeter(char* character) {
  return TheClient().GetDelimeter(character);
}

int32_t RemGetFuture(const char* key, char* value) {
  return TheClient().GetFuture(key, value);
}

int32_t RemSetFuture(const char* key, const char* value) {
  return TheClient().SetFuture(key, value);
}

int32_t RemSetIndicator(int32_t value) {
  return TheClient().SetIndicator(value);
}

int32_t RemSetMessage(const char* message) {
  return TheClient().SetMessage(message);
}

int32_t WriteFileToTerminal(const char* local_path, const char* remote_path) {
  return TheClient().WriteFileToTerminal(local_path, remote_path);
}

int32_t ReadFileFromTerminal(const char* remote_path, const char* local_path) {
  return TheClient().ReadFileFromTerminal(remote_path, local_path);
}

}  // extern "C"
