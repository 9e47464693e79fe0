#pragma once
// The Remote API entry points that the installer binds by name from librapi.so, with the
// argument forms of the desktop library: 16-bit wide strings, 32-bit handles and results.
// Handles are opaque 32-bit values; all ones (kInvalidHandle) means none.
//
// The connection is one per process. Calls other than CeRapiInitEx and CeRapiUninit need a
// completed connection and fail (FALSE, an invalid handle or an error code) without one; the
// reason is then available from CeGetLastError. One thread at a time may call; the library
// itself runs the connection attempt on a thread of its own.
//
// Each call is bounded as a whole by $RAPI_CALL_TIMEOUT_MS (default kRapiDefaultCallTimeoutMs),
// its sends and every answer it reads together, however slowly the bytes come: a call that
// runs out fails with kErrorTimeout and ends the connection (later calls: kErrorNotConnected).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RAPI_EXPORT __attribute__((visibility("default")))

typedef char16_t RapiChar;  // UTF-16 code unit, zero-terminated strings

// Passed to CeRapiInitEx: three 32-bit fields, 12 bytes.
typedef struct RapiInit {
  uint32_t cbSize;      // 12
  uint32_t heRapiInit;  // filled: an eventfd, readable once the attempt completed; read it before hrRapiInit
  int32_t hrRapiInit;   // filled when the attempt completed: 0 connected, negative failure
} RapiInit;

typedef struct RapiProcessInformation {
  uint32_t hProcess;
  uint32_t hThread;
  uint32_t dwProcessId;
  uint32_t dwThreadId;
} RapiProcessInformation;

// Starts, in the background, asking the PC's link manager (its socket $RAPI_LINK_SOCKET, default
// $XDG_RUNTIME_DIR/orvel-rapi-link) for a session on the device $RAPI_DEVICE names (its name,
// GUID or address; unset: the only device connected). Negative when the attempt did not start.
// The record must stay valid until its event is signalled or CeRapiUninit returns. An open
// session is ended first.
RAPI_EXPORT int32_t CeRapiInitEx(RapiInit* init);
// Ends the session or the attempt under way and closes the event; harmless without one.
RAPI_EXPORT int32_t CeRapiUninit(void);
// The device's last error from the last answer, or why the call had none.
RAPI_EXPORT uint32_t CeGetLastError(void);
// The HRESULT of the last call: S_OK when the device answered it (its own failure is then in
// CeGetLastError), the device's HRESULT when it failed the call outright (RAPI1), or the link's
// failure as HRESULT_FROM_WIN32 of CeGetLastError.
RAPI_EXPORT int32_t CeRapiGetError(void);
RAPI_EXPORT int32_t CeGetSystemMetrics(int32_t index);

RAPI_EXPORT uint32_t CeCreateFile(const RapiChar* fileName, uint32_t desiredAccess, uint32_t shareMode,
                                  void* securityAttributes, uint32_t creationDisposition,
                                  uint32_t flagsAndAttributes, uint32_t templateFile);
// Writes go behind: the call returns once the bytes are on their way, with *bytesWritten the
// whole count, and up to $RAPI_WRITE_BEHIND bytes (default kRapiDefaultWriteBehind; 0: none)
// await the terminal's answers. A write the terminal refused or took short fails the next
// CeWriteFile on that handle (and every later one) and its CeCloseHandle, with the terminal's
// error in CeGetLastError. Judge a written file by its writes and its close.
RAPI_EXPORT int32_t CeWriteFile(uint32_t file, const void* buffer, uint32_t bytesToWrite,
                                uint32_t* bytesWritten, void* overlapped);
RAPI_EXPORT int32_t CeCloseHandle(uint32_t object);
RAPI_EXPORT int32_t CeDeleteFile(const RapiChar* fileName);
RAPI_EXPORT int32_t CeCreateDirectory(const RapiChar* pathName, void* securityAttributes);

// Registry calls return a Windows error code, 0 (kErrorSuccess) on success.
RAPI_EXPORT int32_t CeRegOpenKeyEx(uint32_t key, const RapiChar* subKey, uint32_t options, uint32_t samDesired,
                                   uint32_t* result);
RAPI_EXPORT int32_t CeRegCreateKeyEx(uint32_t key, const RapiChar* subKey, uint32_t reserved,
                                     const RapiChar* className, uint32_t options, uint32_t samDesired,
                                     void* securityAttributes, uint32_t* result, uint32_t* disposition);
RAPI_EXPORT int32_t CeRegSetValueEx(uint32_t key, const RapiChar* valueName, uint32_t reserved, uint32_t type,
                                    const uint8_t* data, uint32_t dataSize);
RAPI_EXPORT int32_t CeRegCloseKey(uint32_t key);

RAPI_EXPORT int32_t CeSHCreateShortcut(const RapiChar* shortcut, const RapiChar* target);
RAPI_EXPORT int32_t CeCreateProcess(const RapiChar* applicationName, const RapiChar* commandLine,
                                    void* processAttributes, void* threadAttributes, int32_t inheritHandles,
                                    uint32_t creationFlags, void* environment, const RapiChar* currentDirectory,
                                    void* startupInfo, RapiProcessInformation* processInformation);

#ifdef __cplusplus
}  // extern "C"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(RapiInit) == 12, "the connection record is three 32-bit fields");

namespace rapi {

// The device a session is asked on: its name, GUID or address; unset: the only one connected.
inline constexpr const char* kRapiDeviceVariable = "RAPI_DEVICE";
// Where the link manager is asked (default $XDG_RUNTIME_DIR/orvel-rapi-link).
inline constexpr const char* kRapiLinkSocketVariable = "RAPI_LINK_SOCKET";
// How long a session ended by CeRapiUninit is kept for the next CeRapiInitEx on the same device,
// in milliseconds (default kRapiDefaultIdleKeepMs; 0: every session ends at once).
inline constexpr const char* kRapiIdleKeepVariable = "RAPI_IDLE_KEEP_MS";
inline constexpr int kRapiDefaultIdleKeepMs = 10000;
inline constexpr const char* kRapiWriteBehindVariable = "RAPI_WRITE_BEHIND";
// How long one call may take as a whole, in milliseconds (default kRapiDefaultCallTimeoutMs).
inline constexpr const char* kRapiCallTimeoutVariable = "RAPI_CALL_TIMEOUT_MS";
inline constexpr int kRapiDefaultCallTimeoutMs = 10000;
// Covers a 10 ms round trip at 800 Mbit/s; the socket buffers hold it, the library does not.
inline constexpr size_t kRapiDefaultWriteBehind = 1 << 20;
inline constexpr size_t kRapiMaxWriteBehind = 64 << 20;

inline constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;
inline constexpr uint32_t kGenericRead = 0x80000000u;
inline constexpr uint32_t kGenericWrite = 0x40000000u;
inline constexpr uint32_t kCreateNew = 1;
inline constexpr uint32_t kCreateAlways = 2;
inline constexpr uint32_t kOpenExisting = 3;
inline constexpr uint32_t kOpenAlways = 4;
inline constexpr uint32_t kTruncateExisting = 5;
inline constexpr uint32_t kFileAttributeNormal = 0x80;

inline constexpr uint32_t kHkeyClassesRoot = 0x80000000u;
inline constexpr uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr uint32_t kHkeyLocalMachine = 0x80000002u;
inline constexpr uint32_t kHkeyUsers = 0x80000003u;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegCreatedNewKey = 1;
inline constexpr uint32_t kRegOpenedExistingKey = 2;

inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kEInvalidArg = static_cast<int32_t>(0x80070057u);

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorTooManyOpenFiles = 4;  // ERROR_TOO_MANY_OPEN_FILES: a cap reached
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotConnected = 2250;  // ERROR_NOT_CONNECTED
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInvalidData = 13;  // ERROR_INVALID_DATA: an answer that could not be read
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;  // ERROR_FILENAME_EXCED_RANGE: a name too long
inline constexpr uint32_t kErrorGenFailure = 31;           // ERROR_GEN_FAILURE
inline constexpr uint32_t kErrorWriteFault = 29;           // ERROR_WRITE_FAULT
inline constexpr uint32_t kErrorDiskFull = 112;            // ERROR_DISK_FULL
inline constexpr uint32_t kErrorInvalidFunction = 1;    // ERROR_INVALID_FUNCTION: a call the device does not serve
inline constexpr uint32_t kErrorNoMoreFiles = 18;       // ERROR_NO_MORE_FILES: a search has no more
inline constexpr uint32_t kErrorDirNotEmpty = 145;      // ERROR_DIR_NOT_EMPTY
inline constexpr uint32_t kErrorDirectory = 267;        // ERROR_DIRECTORY: not a folder
inline constexpr uint32_t kErrorNoMoreItems = 259;      // ERROR_NO_MORE_ITEMS: a registry index past the end
inline constexpr uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr uint32_t kErrorTimeout = 1460;            // ERROR_TIMEOUT: a call ran past its deadline
// Why CeRapiInitEx found no session (CeGetLastError after a failed hrRapiInit), or why the
// manager ended one: the link manager's reason, by kind.
inline constexpr uint32_t kErrorDeviceNotConnected = 1167;  // ERROR_DEVICE_NOT_CONNECTED: unplugged, its link gone
inline constexpr uint32_t kErrorNotReady = 21;              // ERROR_NOT_READY: to be unlocked on its screen
inline constexpr uint32_t kErrorInvalidPassword = 86;       // ERROR_INVALID_PASSWORD: locked, the password refused or none
inline constexpr uint32_t kErrorDevNotExist = 55;           // ERROR_DEV_NOT_EXIST: no such device connected
inline constexpr uint32_t kErrorServiceNotActive = 1062;    // ERROR_SERVICE_NOT_ACTIVE: no link manager answers

// Function types for binding by name.
using CeRapiInitExFn = decltype(&::CeRapiInitEx);
using CeRapiUninitFn = decltype(&::CeRapiUninit);
using CeRapiGetErrorFn = decltype(&::CeRapiGetError);
using CeGetLastErrorFn = decltype(&::CeGetLastError);
using CeGetSystemMetricsFn = decltype(&::CeGetSystemMetrics);
using CeCreateFileFn = decltype(&::CeCreateFile);
using CeWriteFileFn = decltype(&::CeWriteFile);
using CeCloseHandleFn = decltype(&::CeCloseHandle);
using CeDeleteFileFn = decltype(&::CeDeleteFile);
using CeCreateDirectoryFn = decltype(&::CeCreateDirectory);
using CeRegOpenKeyExFn = decltype(&::CeRegOpenKeyEx);
using CeRegCreateKeyExFn = decltype(&::CeRegCreateKeyEx);
using CeRegSetValueExFn = decltype(&::CeRegSetValueEx);
using CeRegCloseKeyFn = decltype(&::CeRegCloseKey);
using CeSHCreateShortcutFn = decltype(&::CeSHCreateShortcut);
using CeCreateProcessFn = decltype(&::CeCreateProcess);

}  // namespace rapi
#endif
