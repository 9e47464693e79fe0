// The ten exported SCAN_* calls of the simulated scanner.

#include "scnapi32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ce/mutex.h"
#include "fault_plan.h"
#include "scan_records.h"
#include "simulated_scanner.h"
#include "state_location.h"

namespace scan {
namespace {

// One instance serves the whole process. Each exported call takes `lock` first and holds it until
// it returns, so checks, state change and trace line form one step for other threads. `open` is 0
// while the scanner is closed.
struct Device {
  ce::Mutex lock;
  ScannerModel model CE_GUARDED_BY(lock);
  // Set by the first successful open and never cleared, so a memory-only reopen can keep the model
  // of the session before.
  bool haveModel CE_GUARDED_BY(lock) = false;
  std::string statePath CE_GUARDED_BY(lock);  // as resolved at open; empty: memory only
  // held from open to close while a state file is in use
  StateFileLock stateLock CE_GUARDED_BY(lock);
  SCAN_HANDLE open CE_GUARDED_BY(lock) = 0;
  // Advances with each successful open, so a handle kept from a closed session does not match the
  // next one.
  SCAN_HANDLE nextHandle CE_GUARDED_BY(lock) = 0x5CA00001u;
  bool enabled CE_GUARDED_BY(lock) = false;
  bool triggerDown CE_GUARDED_BY(lock) = false;
};

// The static is built on the first call, and the language makes that safe when threads race for
// it.
Device& TheDevice() {
  static Device device;
  return device;
}

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void Warn(const std::string& text) { std::fprintf(stderr, "libscnapi32: %s\n", text.c_str()); }

std::string IdText(uint8_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", id);
  return text;
}

// Appends one line per call to the file named by SCNAPI32_TRACE, if any.
int32_t Traced(const char* call, const std::string& detail, int32_t result) {
  // Read afresh on each call, so a trace can be switched on or off while the program runs. A file
  // that cannot be opened is ignored: the result is passed through unchanged.
  std::string path = Env("SCNAPI32_TRACE");
  if (!path.empty()) {
    std::ofstream(path, std::ios::app) << call << (detail.empty() ? "" : " ") << detail << " -> "
                                       << result << '\n';
  }
  return result;
}

// The plan is parsed again for each call, so a test may change it between calls. `warned` limits
// the complaint about unreadable rules to one per process, and has no lock of its own: callers
// hold the device lock.
int32_t InjectedFault(const char* call, const std::vector<uint8_t>& ids = {}) {
  static bool warned = false;
  std::string error;
  std::vector<FaultRule> rules = ParseFaultPlan(Env("SCNAPI32_FAIL"), &error);
  if (!error.empty() && !warned) {
    warned = true;
    Warn("SCNAPI32_FAIL: " + error);
  }
  return FaultFor(rules, call, ids);
}

// Makes `next` the device's state, persisting it first when a state file is in use.
int32_t Commit(Device& device, ScannerModel next) CE_REQUIRES(device.lock) {
  // Saving comes before the assignment: when the write fails, the model in memory is still the old
  // one and the caller gets an error for a change that did not happen.
  if (!device.statePath.empty()) {
    std::string error;
    if (!SaveScannerModel(next, device.statePath, &error)) {
      Warn(error);
      return SCAN_ERROR_WRITE_FAULT;
    }
  }
  device.model = std::move(next);
  return 0;
}

// The test for 0 matters because `open` is 0 while closed; without it a zero handle would pass on
// a closed scanner.
bool ValidHandle(const Device& device, SCAN_HANDLE handle) CE_REQUIRES(device.lock) {
  return handle != 0 && handle == device.open;
}

// Reads the state file, or writes the defaults on a first start so there is a file to read
// and edit.
int32_t LoadOrCreateState(Device& device, const std::string& path) CE_REQUIRES(device.lock) {
  std::string error;
  struct stat info;
  // A file that exists but cannot be read as a model fails the open instead of being replaced by
  // the defaults, so a slip in a hand edit does not cost the user the file.
  if (stat(path.c_str(), &info) == 0) {
    std::optional<ScannerModel> loaded = LoadScannerModel(path, &error);
    if (!loaded) {
      Warn(error);
      return SCAN_ERROR_INVALID_DATA;
    }
    device.model = std::move(*loaded);
    return 0;
  }
  ScannerModel defaults = DefaultScannerModel();
  if (!SaveScannerModel(defaults, path, &error)) {
    Warn(error);
    return SCAN_ERROR_WRITE_FAULT;
  }
  device.model = std::move(defaults);
  return 0;
}

// `*handle` is written only on success, and the device counts as open only once the state is
// locked and loaded.
int32_t OpenDevice(Device& device, const char* deviceName, SCAN_HANDLE* handle)
    CE_REQUIRES(device.lock) {
  if (deviceName == nullptr || handle == nullptr) return SCAN_ERROR_INVALID_PARAMETER;
  if (std::strcmp(deviceName, "SCN1:") != 0) return SCAN_ERROR_FILE_NOT_FOUND;
  // Must come before the lock is taken: Acquire starts by releasing what it holds, so a second
  // open in this process would drop the first one's lock.
  if (device.open != 0) return SCAN_ERROR_BUSY;
  if (int32_t fault = InjectedFault("SCAN_Open")) return fault;

  std::string path;
  std::string error;
  if (!ResolveStatePath(&path, &error)) {
    Warn(error);
    return SCAN_ERROR_WRITE_FAULT;
  }
  if (!path.empty()) {
    // Another program holding the file would otherwise overwrite every change made here.
    if (int32_t r = device.stateLock.Acquire(path, &error); r != 0) {
      Warn(error);
      return r;
    }
    if (int32_t r = LoadOrCreateState(device, path); r != 0) {
      // The device stays closed after a failed load, so keeping the lock would shut other programs
      // out for nothing.
      device.stateLock.Release();
      return r;
    }
  } else if (!device.haveModel || !device.statePath.empty()) {
    // Reached on the first open, or when the last session used a file. Between two memory-only
    // sessions this is skipped and earlier changes live on.
    device.model = DefaultScannerModel();
  }
  device.haveModel = true;
  // Commit writes to this path, not to the environment's current one, so a session keeps to the
  // file it locked.
  device.statePath = path;
  device.open = device.nextHandle++;
  // 0 means closed, so a counter that wraps round to it moves on to 1.
  if (device.nextHandle == 0) device.nextHandle = 1;
  device.enabled = false;
  device.triggerDown = false;
  *handle = device.open;
  return 0;
}

// Serves both list calls; `call` only selects the fault rules. Nothing is written to the record
// until all checks and the fault lookup have passed.
int32_t GetList(Device& device, SCAN_HANDLE handle, void* record, bool enabledOnly,
                const char* call) CE_REQUIRES(device.lock) {
  if (!ValidHandle(device, handle)) return SCAN_ERROR_INVALID_HANDLE;
  if (record == nullptr) return SCAN_ERROR_INVALID_PARAMETER;
  auto* bytes = static_cast<uint8_t*>(record);
  // The caller fills in the allocated size beforehand. A full-size record is required even when
  // few decoders would be listed.
  if (GetU32(bytes + kListAllocatedOffset) < kListRecordSize) return SCAN_ERROR_INSUFFICIENT_BUFFER;
  if (int32_t fault = InjectedFault(call)) return fault;
  uint32_t count = 0;
  for (const DecoderState& d : device.model.decoders) {
    if (enabledOnly && !d.enabled) continue;
    bytes[kListIdsOffset + count++] = d.id;  // at most 128 supported decoders: checked at load
  }
  PutU32(bytes + kListCountOffset, count);
  // Counts the bytes up to the last identifier: three decoders give kListIdsOffset + 3. Bytes
  // after that keep what the caller had there.
  PutU32(bytes + kListUsedOffset, static_cast<uint32_t>(kListIdsOffset) + count);
  return 0;
}

// Identifiers 0x35 and 0x37 give "0x35,0x37".
std::string ListText(const uint8_t* ids, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) text += (i ? "," : "") + IdText(ids[i]);
  return text.empty() ? "(none)" : text;
}

// The record is the complete set wanted: decoders it does not list are switched off, and a count
// of 0 switches all off. `*detail` stays untouched when the record is refused before its
// identifiers are read.
int32_t SetList(Device& device, SCAN_HANDLE handle, const void* record, std::string* detail)
    CE_REQUIRES(device.lock) {
  if (!ValidHandle(device, handle)) return SCAN_ERROR_INVALID_HANDLE;
  if (record == nullptr) return SCAN_ERROR_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(record);
  if (GetU32(bytes + kListAllocatedOffset) < kListRecordSize) return SCAN_ERROR_INSUFFICIENT_BUFFER;
  uint32_t count = GetU32(bytes + kListCountOffset);
  // Bounds the reads of `ids` below, since the count comes from the caller.
  if (count > kListCapacity) return SCAN_ERROR_INVALID_PARAMETER;
  const uint8_t* ids = bytes + kListIdsOffset;
  *detail = ListText(ids, count);
  // One unsupported identifier refuses the whole list before anything changes.
  for (uint32_t i = 0; i < count; ++i) {
    if (device.model.Find(ids[i]) == nullptr) return SCAN_ERROR_NOT_SUPPORTED;
  }
  ScannerModel next = device.model;
  // Holds only decoders whose state changes. With 0x35 enabled and 0x35,0x37 requested it is just
  // 0x37, so a rule for 0x35 does not match. Repeated identifiers do no harm, as only membership
  // is tested.
  std::vector<uint8_t> switched;
  for (DecoderState& d : next.decoders) {
    bool on = std::memchr(ids, d.id, count) != nullptr;
    if (on != d.enabled) switched.push_back(d.id);
    d.enabled = on;
  }
  if (int32_t fault = InjectedFault("SCAN_SetEnabledDecoders", switched)) return fault;
  return Commit(device, std::move(next));
}

// The identifier byte of a one-character string, or 0 when it is not one.
uint8_t IdentifierOf(const char* identifier) {
  // "7" gives 0x37; null, "" and "57" give 0, which GetParams and SetParams refuse as an invalid
  // parameter.
  if (identifier == nullptr || identifier[0] == '\0' || identifier[1] != '\0') return 0;
  return static_cast<uint8_t>(identifier[0]);
}

int32_t GetParams(Device& device, SCAN_HANDLE handle, uint8_t id, void* record)
    CE_REQUIRES(device.lock) {
  if (!ValidHandle(device, handle)) return SCAN_ERROR_INVALID_HANDLE;
  if (id == 0 || record == nullptr) return SCAN_ERROR_INVALID_PARAMETER;
  auto* bytes = static_cast<uint8_t*>(record);
  if (GetU32(bytes + kParamsAllocatedOffset) < kParamsRecordSize)
    return SCAN_ERROR_INSUFFICIENT_BUFFER;
  const DecoderState* d = device.model.Find(id);
  if (d == nullptr) return SCAN_ERROR_NOT_SUPPORTED;
  // Looked up after the real checks, so an injected code replaces only a success.
  if (int32_t fault = InjectedFault("SCAN_GetDecoderParams", {id})) return fault;
  PutU32(bytes + kParamsUsedOffset, static_cast<uint32_t>(kParamsRecordSize));
  // The reserved field carries the identifier back; SetParams does not read it.
  PutU32(bytes + kParamsReservedOffset, id);
  PutU32(bytes + kParamsMinLengthOffset, d->minLength);
  PutU32(bytes + kParamsMaxLengthOffset, d->maxLength);
  for (size_t w = 0; w < kParamsWordCount; ++w) PutU32(bytes + ParamsWordOffset(w), d->words[w]);
  return 0;
}

int32_t SetParams(Device& device, SCAN_HANDLE handle, uint8_t id, const void* record)
    CE_REQUIRES(device.lock) {
  if (!ValidHandle(device, handle)) return SCAN_ERROR_INVALID_HANDLE;
  if (id == 0 || record == nullptr) return SCAN_ERROR_INVALID_PARAMETER;
  const auto* bytes = static_cast<const uint8_t*>(record);
  if (GetU32(bytes + kParamsAllocatedOffset) < kParamsRecordSize)
    return SCAN_ERROR_INSUFFICIENT_BUFFER;
  if (device.model.Find(id) == nullptr) return SCAN_ERROR_NOT_SUPPORTED;
  if (int32_t fault = InjectedFault("SCAN_SetDecoderParams", {id})) return fault;
  ScannerModel next = device.model;
  // Looked up again because the pointer must lead into the copy, not the live model. Name and
  // enabled flag keep their values.
  DecoderState* d = next.Find(id);
  d->minLength = GetU32(bytes + kParamsMinLengthOffset);
  d->maxLength = GetU32(bytes + kParamsMaxLengthOffset);
  for (size_t w = 0; w < kParamsWordCount; ++w) d->words[w] = GetU32(bytes + ParamsWordOffset(w));
  return Commit(device, std::move(next));
}

}  // namespace
}  // namespace scan

using scan::Device;
using scan::TheDevice;
using scan::Traced;

extern "C" {

int32_t SCAN_Open(const char* deviceName, SCAN_HANDLE* handle) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  // A null name is replaced because a std::string cannot be built from a null pointer.
  return Traced("SCAN_Open", deviceName ? deviceName : "(null)",
                scan::OpenDevice(device, deviceName, handle));
}

int32_t SCAN_Enable(SCAN_HANDLE handle) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  int32_t r = scan::ValidHandle(device, handle) ? scan::InjectedFault("SCAN_Enable")
                                                : SCAN_ERROR_INVALID_HANDLE;
  if (r == 0) device.enabled = true;
  return Traced("SCAN_Enable", "", r);
}

// Any nonzero value counts as down. The value is only read, never written back.
int32_t SCAN_SetSoftTrigger(SCAN_HANDLE handle, uint32_t* value) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  int32_t r = !scan::ValidHandle(device, handle) ? SCAN_ERROR_INVALID_HANDLE
              : value == nullptr                 ? SCAN_ERROR_INVALID_PARAMETER
                                                 : scan::InjectedFault("SCAN_SetSoftTrigger");
  if (r == 0) device.triggerDown = *value != 0;
  return Traced("SCAN_SetSoftTrigger", value ? std::to_string(*value) : "(null)", r);
}

int32_t SCAN_Disable(SCAN_HANDLE handle) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  int32_t r = scan::ValidHandle(device, handle) ? scan::InjectedFault("SCAN_Disable")
                                                : SCAN_ERROR_INVALID_HANDLE;
  // The trigger is lifted too, so the next enable starts with it up.
  if (r == 0) {
    device.enabled = false;
    device.triggerDown = false;
  }
  return Traced("SCAN_Disable", "", r);
}

int32_t SCAN_Close(SCAN_HANDLE handle) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  int32_t r = scan::ValidHandle(device, handle) ? scan::InjectedFault("SCAN_Close")
                                                : SCAN_ERROR_INVALID_HANDLE;
  // An injected fault leaves the handle valid and the file locked, so the caller can close again.
  // The model stays in memory for the next open to keep or replace.
  if (r == 0) {
    device.open = 0;
    device.stateLock.Release();
    device.enabled = false;
    device.triggerDown = false;
  }
  return Traced("SCAN_Close", "", r);
}

int32_t SCAN_GetSupportedDecoders(SCAN_HANDLE handle, void* record) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  return Traced("SCAN_GetSupportedDecoders", "",
                scan::GetList(device, handle, record, false, "SCAN_GetSupportedDecoders"));
}

int32_t SCAN_GetEnabledDecoders(SCAN_HANDLE handle, void* record) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  return Traced("SCAN_GetEnabledDecoders", "",
                scan::GetList(device, handle, record, true, "SCAN_GetEnabledDecoders"));
}

// The trace line shows the requested list even when the call then fails on an unsupported decoder
// or a fault.
int32_t SCAN_SetEnabledDecoders(SCAN_HANDLE handle, const void* record) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  std::string detail;
  int32_t r = scan::SetList(device, handle, record, &detail);
  return Traced("SCAN_SetEnabledDecoders", detail, r);
}

// An identifier that is not one character is traced as 0x00.
int32_t SCAN_GetDecoderParams(SCAN_HANDLE handle, const char* identifier, void* record) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  uint8_t id = scan::IdentifierOf(identifier);
  return Traced("SCAN_GetDecoderParams", scan::IdText(id),
                scan::GetParams(device, handle, id, record));
}

int32_t SCAN_SetDecoderParams(SCAN_HANDLE handle, const char* identifier, const void* record) {
  Device& device = TheDevice();
  ce::MutexLock guard(device.lock);
  uint8_t id = scan::IdentifierOf(identifier);
  return Traced("SCAN_SetDecoderParams", scan::IdText(id),
                scan::SetParams(device, handle, id, record));
}

}  // extern "C"
