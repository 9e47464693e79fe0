#pragma once
// Unit RAPI: the device link over the Remote API and the deployment onto the terminal.
//
// One object per program, used by one thread at a time (the presence monitor or the
// deploying thread, never both). Terminal paths are UTF-8 text with "\" separators; they
// travel to the terminal as UTF-16. Free of any UI: progress goes through InstallProgress.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/progress.h"
#include "rapi/rapi.h"
#include "rapi/removable_drives.h"

namespace installer {

class RapiModule;
struct DeploySteps;

inline constexpr const char* kRemovableModel = "DT-970";
inline constexpr int kPresenceTimeoutMs = 250;
inline constexpr int kInstallTimeoutMs = 1000;
inline constexpr size_t kCopyBlockSize = 16384;

// One slot per entry point; empty until bound, filled at most once.
struct RapiFunctions {
  rapi::CeRapiInitExFn CeRapiInitEx = nullptr;
  rapi::CeRapiUninitFn CeRapiUninit = nullptr;
  decltype(&::CeGetLastError) CeGetLastError = nullptr;
  rapi::CeGetSystemMetricsFn CeGetSystemMetrics = nullptr;
  rapi::CeCreateFileFn CeCreateFile = nullptr;
  rapi::CeWriteFileFn CeWriteFile = nullptr;
  rapi::CeCloseHandleFn CeCloseHandle = nullptr;
  rapi::CeDeleteFileFn CeDeleteFile = nullptr;
  rapi::CeCreateDirectoryFn CeCreateDirectory = nullptr;
  rapi::CeRegOpenKeyExFn CeRegOpenKeyEx = nullptr;
  rapi::CeRegCreateKeyExFn CeRegCreateKeyEx = nullptr;
  rapi::CeRegSetValueExFn CeRegSetValueEx = nullptr;
  rapi::CeRegCloseKeyFn CeRegCloseKey = nullptr;
  rapi::CeSHCreateShortcutFn CeSHCreateShortcut = nullptr;
  rapi::CeCreateProcessFn CeCreateProcess = nullptr;
};

class Rapi {
 public:
  // `module` is the loaded library, or null when none loaded; it must outlive this object.
  explicit Rapi(const RapiModule* module);

  // The slots. A slot filled before LoadRapiFunctions keeps its function (failure injection).
  RapiFunctions& functions() { return fn_; }
  // Where removable drives are looked up (fixtures in tests).
  void SetDriveSources(rapi::DriveSources sources) { drives_ = std::move(sources); }

  // --- Device link ---
  void LoadRapiFunctions();
  // True when a terminal connected within `timeoutMs` and answers; the connection then stays
  // open. False after ending whatever connection the attempt opened.
  bool RapiConnect(int timeoutMs);
  bool RemovableDiskPresent() const;
  // Presence of the terminal of `model` (the model list's text).
  bool TSDConnected(std::string_view model);

  // --- Deployment ---
  // True when every file reached the terminal, the Today entry or the shortcut was made and the
  // client was started. Ends the connection it opened, whatever failed. A stop that `bar` asks
  // for ends it at the next block: the file under way is deleted on the terminal and nothing
  // more is copied, made or started (stopped() then tells).
  bool InstallToTSD(const std::filesystem::path& folder, InstallProgress& bar);
  // Copies the distribution into a PC folder; true when every file was copied. Only names
  // directly in `picked` are written, each renamed into place once whole (see folder_copy.h);
  // a stop ends it at the next block with the file under way removed.
  bool CopyDirToFolder(const std::filesystem::path& picked, const std::filesystem::path& folder,
                       InstallProgress& bar);
  // Why the last connection attempt or deployment failed, one line each in the words of cp:
  // what failed, where, and the system's reason. Emptied when the next one starts.
  const std::vector<std::string>& failures() const { return failures_; }
  // The last deployment ended at a stop request.
  bool stopped() const { return stopped_; }
  // Names of the regular files directly in `folder`, in the order the file system lists them.
  // Links, devices and names that are no plain terminal file name are traced and skipped.
  static std::vector<std::string> ListFilesInDir(const std::filesystem::path& folder);
  // True only when every write of the file and its close succeeded: the Remote API may tell a
  // refused block only at the close (an empty file counts once it was created and closed).
  // `blockSent` hears the size of each block written. Stops at the first block that fails, and
  // reads nothing when the terminal file could not be made: one trace per failed file. A file
  // that is not whole is deleted on the terminal, so no partial copy stays under its name;
  // `stop`, asked before each block, ends the copy that way too.
  bool CopyFileToTSD(const std::filesystem::path& pcPath, const std::string& terminalPath,
                     const std::function<void(size_t)>& blockSent = {}, const std::function<bool()>& stop = {});
  std::string GetTargetDir();
  bool FlashDiskWritable();
  // The Today entry where the terminal has a Today screen, else the desktop shortcut; true when
  // the terminal took it.
  bool CreateShortcutOnTSD(const std::string& clientPath);
  bool TodayKeyPresent();
  // True when the key was made and both its values were written.
  bool SetTodayKey(const std::string& clientPath);
  bool RunOnTSD(const std::string& programPath);

 private:
  // False (with a trace naming the first empty one) unless every slot of fn_ given is bound: a
  // missing entry point is never called.
  template <typename... Fn>
  bool Have(const Fn&... slots) const {
    return (HaveSlot(&slots, slots != nullptr) && ...);
  }
  bool HaveSlot(const void* slot, bool bound) const;
  void Uninit();
  // The walk both deployments share: the bar at 0, 10 and 20 around the listing of `folder`,
  // each file copied by `steps` with the bar on by its share of 60, 100 at the end unless a
  // stop ended it.
  bool Deploy(const std::filesystem::path& folder, InstallProgress& bar, const DeploySteps& steps);
  // The Today entry or shortcut for `client`, then its start; true when both were done.
  bool MakeClientReachable(const std::string& client, InstallProgress& bar);
  uint32_t CreateTerminalFile(const std::u16string& path);
  // Records a failure's cause; TerminalFailure adds the terminal's reason (CeGetLastError).
  void Failure(const std::string& what);
  void TerminalFailure(const std::string& what);

  const RapiModule* module_;
  RapiFunctions fn_;
  rapi::DriveSources drives_;
  std::vector<uint8_t> buffer_;  // the one copy buffer, kCopyBlockSize bytes
  std::vector<std::string> failures_;
  bool stopped_ = false;
};

}  // namespace installer
