#pragma once
// The simulated terminal behind ce-terminal: its file system (a host folder), registry,
// shortcuts and started processes, answering one decoded request at a time.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <variant>

#include "ce/unique_fd.h"
#include "handle_table.h"
#include "rapi_wire.h"
#include "registry.h"
#include "registry_file.h"
#include "root_folder.h"
#include "share_modes.h"
#include "terminal_limits.h"

namespace rapi::terminal {

struct Options {
  std::string root;            // host folder that stands for "\"
  int connectDelayMs = 0;      // pause before a connection is accepted
  bool noMetrics = false;      // every system metric answers 0
  bool flashReadOnly = false;  // "\FlashDisk" refuses every change
  bool sessionLines = true;    // a line on standard error when a session opens and closes
  std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;  // a connection without a request is closed
};

inline constexpr const char* kRegistryFile = "ce-terminal.registry";
inline constexpr const char* kProcessLog = "ce-terminal.processes";

class Terminal {
 public:
  explicit Terminal(Options options);

  // Opens the root and loads the registry; false with `*error` when the root is no folder or
  // the registry file exists but is no regular file or unreadable. Makes "\Windows\Desktop"
  // when missing.
  bool Start(std::string* error);

  const Options& options() const { return options_; }

  // Serves one request of `session` (Hello excepted: the server answers it). Writes the
  // answer body into `answer` and returns its size. Never throws: a request that fails in an
  // unforeseen way is answered as failed with ERROR_GEN_FAILURE. Thread-safe.
  size_t Serve(uint32_t session, wire::Reader& request, wire::Op op, std::span<uint8_t> answer) noexcept;

  // The answer of a failed `op`: its failure result, `error`, and zeros for its fields.
  static size_t FailureAnswer(wire::Op op, uint32_t error, std::span<uint8_t> answer);

  // Closes whatever `session` left open; its handles die with it.
  void EndSession(uint32_t session);

 private:
  struct OpenFile {
    ce::UniqueFd fd;
    FileIdentity identity;
    OpenMode mode;          // what it does and lets others do, for later opens of the file
    bool mayWrite = false;  // opened with GENERIC_WRITE
  };
  struct Process {};
  struct RegistryKey {
    std::string path;  // as the registry names it
  };
  using Object = std::variant<OpenFile, Process, RegistryKey>;

  size_t ServeLocked(uint32_t session, wire::Reader& in, wire::Op op, std::span<uint8_t> answer);

  // Each answers with (result, lastError) and may append fields. A handle is usable only by
  // the session that got it.
  void CreateFile(uint32_t session, wire::Reader& in, wire::Writer& out);
  void WriteFile(uint32_t session, wire::Reader& in, wire::Writer& out);
  void CloseHandle(uint32_t session, wire::Reader& in, wire::Writer& out);
  void DeleteFile(wire::Reader& in, wire::Writer& out);
  void RegOpenKey(uint32_t session, wire::Reader& in, wire::Writer& out);
  void RegCreateKey(uint32_t session, wire::Reader& in, wire::Writer& out);
  void RegSetValue(uint32_t session, wire::Reader& in, wire::Writer& out);
  void RegCloseKey(uint32_t session, wire::Reader& in, wire::Writer& out);
  void CreateDirectory(wire::Reader& in, wire::Writer& out);
  void CreateShortcut(wire::Reader& in, wire::Writer& out);
  void CreateProcess(uint32_t session, wire::Reader& in, wire::Writer& out);

  // The path beneath the root that a terminal path names; false (error set) when the text is
  // not valid UTF-16 or empty.
  bool RelativePath(const std::u16string& terminalPath, std::string* relative, uint32_t* error) const;
  // The canonical host path that `relative` reaches: the object itself when it exists, else
  // its folder and name. Empty (errno set) when even the folder cannot be reached.
  std::string Where(const std::string& relative) const;
  // The terminal's error code for a failed call on `relative`.
  uint32_t ErrorFor(int code, const std::string& relative) const;
  bool ReadOnly(const std::string& canonical) const;
  // 0, or the error for opening the regular file `st` describes with `mode` while others hold
  // it: a read-only file refuses writers; an open file refuses what its openers do not share.
  uint32_t MayOpen(const struct stat& st, const OpenMode& mode) const;
  // The registry's path of `hkey` (a root or a key `session` holds open); 0 or an error code.
  uint32_t KeyPath(uint32_t session, uint32_t hkey, std::string* path);

  Options options_;
  RootFolder root_;
  std::mutex mutex_;
  RegistryFile registryFile_;
  Registry registry_{registryFile_};
  HandleTable<Object> handles_{kMaxHandlesPerConnection};
  uint32_t lastProcessId_ = 0x400;
};

}  // namespace rapi::terminal
