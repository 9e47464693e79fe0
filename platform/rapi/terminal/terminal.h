#pragma once
// The simulated terminal behind ce-terminal: its file system (a host folder), registry,
// shortcuts and started processes, answering one decoded request at a time.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "registry.h"
#include "wire.h"

namespace rapi::terminal {

struct Options {
  std::string root;            // host folder that stands for "\"
  int connectDelayMs = 0;      // pause before a connection is accepted
  bool noMetrics = false;      // every system metric answers 0
  bool flashReadOnly = false;  // "\FlashDisk" refuses every change
};

inline constexpr const char* kRegistryFile = "ce-terminal.registry";
inline constexpr const char* kProcessLog = "ce-terminal.processes";

class Terminal {
 public:
  explicit Terminal(Options options);

  // Loads the registry; false with `*error` when it exists but is unreadable.
  bool Start(std::string* error);

  const Options& options() const { return options_; }

  // Serves one request of `session` (Hello excepted: the server answers it). Writes the
  // answer body into `answer` and returns its size. Thread-safe.
  size_t Serve(uint32_t session, wire::Reader& request, wire::Op op, std::span<uint8_t> answer);

  // Closes whatever `session` left open.
  void EndSession(uint32_t session);

 private:
  struct OpenFile {
    uint32_t session;
    int fd;
  };

  // Each answers with (result, lastError) and may append fields.
  void CreateFile(uint32_t session, wire::Reader& in, wire::Writer& out);
  void WriteFile(wire::Reader& in, wire::Writer& out);
  void CloseHandle(wire::Reader& in, wire::Writer& out);
  void DeleteFile(wire::Reader& in, wire::Writer& out);
  void CreateDirectory(wire::Reader& in, wire::Writer& out);
  void CreateShortcut(wire::Reader& in, wire::Writer& out);
  void CreateProcess(wire::Reader& in, wire::Writer& out);

  // Host path of a terminal path; false (error set) when the text is not valid UTF-16.
  bool HostPath(const std::u16string& terminalPath, std::string* host, uint32_t* error) const;
  bool ReadOnly(const std::string& host) const;
  uint32_t NewHandle();

  Options options_;
  std::mutex mutex_;
  Registry registry_;
  std::map<uint32_t, OpenFile> files_;
  std::map<uint32_t, uint32_t> processes_;  // process and thread handles -> session
  uint32_t lastHandle_ = 0x10000;
  uint32_t lastProcessId_ = 0x400;
};

}  // namespace rapi::terminal
