#pragma once
// The two dialects and the command number of each call in each. Numbers and layouts are from
// the public SynCE project's desktop side (see docs/rapi.md); "Unverified" marks the two
// layouts nobody has seen on the wire.

#include <cstdint>
#include <optional>

namespace rapi::wire {

enum class Dialect : uint8_t {
  Rapi1,  // CE 3.x to 5.0, and every device on the older connection
  Rapi2,  // Windows Mobile 5 (OS 5.1) and later
};

// RAPI2 when OS major > 4 and OS minor > 0; RAPI1 otherwise (so CE 5.0 and CE 6.x speak RAPI1).
constexpr Dialect DialectFor(uint32_t osMajor, uint32_t osMinor) {
  return osMajor > 4 && osMinor > 0 ? Dialect::Rapi2 : Dialect::Rapi1;
}

enum class Call : uint8_t {
  // What the installer makes.
  CreateFile,
  WriteFile,
  CloseHandle,
  DeleteFile,
  CreateDirectory,
  RegOpenKeyEx,
  RegCreateKeyEx,
  RegSetValueEx,
  RegCloseKey,
  SHCreateShortcut,
  CreateProcess,
  GetSystemMetrics,
  // What common desktop tools make besides.
  FindAllFiles,
  FindFirstFile,
  FindNextFile,
  FindClose,
  GetFileAttributes,
  ReadFile,
  MoveFile,
  RemoveDirectory,
  RegQueryValueEx,
  RegEnumKeyEx,
  RegEnumValue,
  RegDeleteKey,
  RegDeleteValue,
};

struct CommandNumbers {
  Call call;
  uint32_t rapi1;
  uint32_t rapi2;
};

// One row per call.
inline constexpr CommandNumbers kCommands[] = {
    {Call::CreateFile, 0x05, 0x16},
    {Call::WriteFile, 0x07, 0x18},
    {Call::CloseHandle, 0x08, 0x19},
    {Call::DeleteFile, 0x1c, 0x2d},
    {Call::CreateDirectory, 0x17, 0x28},
    {Call::RegOpenKeyEx, 0x1e, 0x2f},
    {Call::RegCreateKeyEx, 0x20, 0x31},
    {Call::RegSetValueEx, 0x27, 0x38},
    {Call::RegCloseKey, 0x21, 0x32},
    {Call::SHCreateShortcut, 0x30, 0x3e},
    {Call::CreateProcess, 0x19, 0x2a},
    {Call::GetSystemMetrics, 0x2a, 0x3a},
    {Call::FindAllFiles, 0x09, 0x1a},
    {Call::FindFirstFile, 0x00, 0x11},
    {Call::FindNextFile, 0x01, 0x12},
    {Call::FindClose, 0x02, 0x13},
    {Call::GetFileAttributes, 0x03, 0x14},
    {Call::ReadFile, 0x06, 0x17},
    {Call::MoveFile, 0x1a, 0x2b},
    {Call::RemoveDirectory, 0x18, 0x29},
    {Call::RegQueryValueEx, 0x26, 0x37},
    {Call::RegEnumKeyEx, 0x1f, 0x30},
    {Call::RegEnumValue, 0x23, 0x34},
    {Call::RegDeleteKey, 0x22, 0x33},
    {Call::RegDeleteValue, 0x24, 0x35},
};

constexpr uint32_t CommandFor(Call call, Dialect dialect) {
  for (const auto& row : kCommands)
    if (row.call == call) return dialect == Dialect::Rapi1 ? row.rapi1 : row.rapi2;
  return UINT32_MAX;
}

// The call a request's command number names in `dialect`; nullopt for one we do not serve.
constexpr std::optional<Call> CallFor(uint32_t command, Dialect dialect) {
  for (const auto& row : kCommands)
    if ((dialect == Dialect::Rapi1 ? row.rapi1 : row.rapi2) == command) return row.call;
  return std::nullopt;
}

// Each number names one call within its dialect.
constexpr bool CommandsAreDistinct() {
  for (const auto& a : kCommands)
    for (const auto& b : kCommands)
      if (&a != &b && (a.call == b.call || a.rapi1 == b.rapi1 || a.rapi2 == b.rapi2)) return false;
  return true;
}
static_assert(CommandsAreDistinct());

}  // namespace rapi::wire
