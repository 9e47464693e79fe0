#pragma once
// The simulated terminal behind ce-terminal: its file system (a host folder), registry,
// shortcuts and started processes. Each call is one Remote API call as the device serves it,
// whatever carries it: names as UTF-16 units, answers as the wire's answer records
// (rapi/wire/calls.h), each with the device's last error. Names are matched without regard to
// letter case, as on the device.
//
// Thread-safe: one lock around every call. A handle is usable only by the session that got it.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ce/mutex.h"
#include "ce/unique_fd.h"
#include "handle_table.h"
#include "rapi/wire/calls.h"
#include "registry.h"
#include "registry_file.h"
#include "root_folder.h"
#include "share_modes.h"
#include "terminal_limits.h"

namespace rapi::terminal {

struct Options {
  std::string root;            // host folder that stands for "\"
  int connectDelayMs = 0;      // pause before a session is served
  bool noMetrics = false;      // every system metric answers 0
  bool flashReadOnly = false;  // "\FlashDisk" refuses every change
  bool sessionLines = true;    // a line on standard error when a session opens and closes
  std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;  // a session without a request is closed
};

inline constexpr const char* kRegistryFile = "ce-terminal.registry";
inline constexpr const char* kProcessLog = "ce-terminal.processes";

using Units = std::u16string;

// One entry of a folder search, as the find calls carry it.
struct FoundFile {
  uint32_t attributes = 0;
  uint64_t writeTime = 0;  // FILETIME
  uint64_t size = 0;
  Units name;
};

// A value read from the registry.
struct FoundValue {
  Units name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

class Terminal {
 public:
  explicit Terminal(Options options);

  // Opens the root and loads the registry; false with `*error` when the root is no folder or
  // the registry file exists but is no regular file or unreadable. Makes "\Windows\Desktop"
  // when missing.
  bool Start(std::string* error);

  const Options& options() const { return options_; }

  // Every call answers. One that throws (out of memory) is answered as failed by the session
  // server (rapi_session.h), which serves on.
  int32_t SystemMetric(int32_t index) const;
  wire::ResultAnswer CreateFile(uint32_t session, const Units& path, uint32_t access, uint32_t share,
                                uint32_t creation);
  wire::WriteFileAnswer WriteFile(uint32_t session, uint32_t handle, std::span<const uint8_t> data);
  // At most `size` bytes; `*data` receives them.
  wire::ResultAnswer ReadFile(uint32_t session, uint32_t handle, uint32_t size, std::vector<uint8_t>* data);
  wire::ResultAnswer CloseHandle(uint32_t session, uint32_t handle);
  wire::ResultAnswer DeleteFile(const Units& path);
  wire::ResultAnswer CreateDirectory(const Units& path);
  wire::ResultAnswer RemoveDirectory(const Units& path);
  wire::ResultAnswer MoveFile(const Units& from, const Units& to);
  // result: the attributes, or all ones when there is no such file.
  wire::ResultAnswer GetFileAttributes(const Units& path);
  // The entries a pattern ("\Folder\*", "\Folder\*.exe", "\Folder\Name") matches; last error
  // set and nothing found when its folder is missing.
  wire::ResultAnswer FindFiles(const Units& pattern, std::vector<FoundFile>* found);
  // A search as FindFirstFile / FindNextFile / FindClose walk it: the handle holds the rest.
  wire::ResultAnswer FindFirst(uint32_t session, const Units& pattern, FoundFile* first);
  wire::ResultAnswer FindNext(uint32_t session, uint32_t handle, FoundFile* next);
  wire::ResultAnswer FindClose(uint32_t session, uint32_t handle);
  wire::ResultAnswer CreateShortcut(const Units& shortcut, const Units& target);
  wire::CreateProcessAnswer CreateProcess(uint32_t session, const Units& program, const Units& commandLine);

  // Registry calls answer a LONG error code as their result.
  wire::RegOpenKeyAnswer RegOpenKey(uint32_t session, uint32_t parent, const Units& subKey);
  wire::RegCreateKeyAnswer RegCreateKey(uint32_t session, uint32_t parent, const Units& subKey);
  wire::ResultAnswer RegSetValue(uint32_t session, uint32_t key, const Units& name, uint32_t type,
                                 std::span<const uint8_t> data);
  wire::ResultAnswer RegQueryValue(uint32_t session, uint32_t key, const Units& name, FoundValue* value);
  wire::ResultAnswer RegEnumKey(uint32_t session, uint32_t key, uint32_t index, Units* name);
  wire::ResultAnswer RegEnumValue(uint32_t session, uint32_t key, uint32_t index, FoundValue* value);
  wire::ResultAnswer RegDeleteKey(uint32_t session, uint32_t key, const Units& subKey);
  wire::ResultAnswer RegDeleteValue(uint32_t session, uint32_t key, const Units& name);
  wire::ResultAnswer RegCloseKey(uint32_t session, uint32_t key);

  // Closes whatever `session` left open; its handles die with it.
  void EndSession(uint32_t session);

 private:
  struct OpenFile {
    ce::UniqueFd fd;
    FileIdentity identity;
    OpenMode mode;          // what it does and lets others do, for later opens of the file
    bool mayWrite = false;  // opened with GENERIC_WRITE
    bool mayRead = false;   // opened with GENERIC_READ
  };
  struct Process {};
  struct RegistryKey {
    std::string path;  // as the registry names it
  };
  struct Search {
    std::vector<FoundFile> rest;  // what FindNext still gives, in order
  };
  using Object = std::variant<OpenFile, Process, RegistryKey, Search>;

  wire::ResultAnswer CreateFileLocked(uint32_t session, const Units& path, uint32_t access, uint32_t share,
                                      uint32_t creation) CE_REQUIRES(mutex_);
  wire::ResultAnswer FindFilesLocked(const Units& pattern, std::vector<FoundFile>* found)
      CE_REQUIRES(mutex_);

  // The path beneath the root that a terminal path names, each part that exists spelled as it
  // is on the disk (names match without regard to case); false (error set) when the text is
  // not valid UTF-16 or empty.
  bool RelativePath(const Units& terminalPath, std::string* relative, uint32_t* error) const;
  // The canonical host path that `relative` reaches: the object itself when it exists, else
  // its folder and name. Empty (errno set) when even the folder cannot be reached.
  std::string Where(const std::string& relative) const;
  // The terminal's error code for a failed call on `relative`.
  uint32_t ErrorFor(int code, const std::string& relative) const;
  bool ReadOnly(const std::string& canonical) const;
  // 0, or the error for opening the regular file `st` describes with `mode` while others hold
  // it: a read-only file refuses writers; an open file refuses what its openers do not share.
  uint32_t MayOpen(const struct stat& st, const OpenMode& mode) const CE_REQUIRES(mutex_);
  // The registry's path of `hkey` (a root or a key `session` holds open); 0 or an error code.
  uint32_t KeyPath(uint32_t session, uint32_t hkey, std::string* path) CE_REQUIRES(mutex_);

  Options options_;
  RootFolder root_;
  mutable ce::Mutex mutex_;
  RegistryFile registryFile_ CE_GUARDED_BY(mutex_);
  Registry registry_ CE_GUARDED_BY(mutex_){registryFile_};
  HandleTable<Object> handles_ CE_GUARDED_BY(mutex_){kMaxHandlesPerConnection};
  uint32_t lastProcessId_ CE_GUARDED_BY(mutex_) = 0x400;
};

}  // namespace rapi::terminal
