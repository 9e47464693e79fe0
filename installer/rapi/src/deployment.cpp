// Deployment onto the terminal: client folder, block copy, Today key or shortcut, launch.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "ce/code_page.h"
#include "ce/descriptor_io.h"
#include "ce/unique_fd.h"
#include "deploy_steps.h"
#include "folder_copy.h"
#include "ce/errno_text.h"
#include "installer/failure_text.h"
#include "installer/rapi_unit.h"
#include "installer/trace.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// TodayKeyPresent only opens this key; SetTodayKey writes the entry beneath it.
// CreateShortcutOnTSD chooses between that entry and the desktop shortcut by whether this parent
// key exists.
constexpr const char16_t* kTodayKey = u"Software\\Microsoft\\Today";
constexpr const char16_t* kTodayEntryKey = u"Software\\Microsoft\\Today\\Keys\\112";
constexpr const char16_t* kDesktopShortcut = u"\\Windows\\Desktop\\Orvel.lnk";
constexpr const char* kClientProgram = "Orvel.exe";

// Gives an empty string when the conversion yields nothing. The copy, shortcut and launch methods
// test for that before they hand a path to the terminal.
std::u16string Wide(const std::string& utf8) { return ce::Utf8ToUtf16(utf8).value_or(u""); }

// Reads up to `size` bytes; -1 on a read error.
ssize_t ReadBlock(int fd, uint8_t* data, size_t size) {
  // A read may deliver fewer bytes than asked for; CopyFileToTSD sends whatever count comes and
  // takes 0 as the end of the file.
  return ce::RetryOnInterrupt([&] { return read(fd, data, size); });
}

// 60 positions shared by the files; nullopt for an empty distribution.
std::optional<int> FileStep(size_t files) {
  // Keeps the division below from dividing by zero; both callers treat nullopt as a failed run,
  // not as a finished one.
  if (files == 0) return std::nullopt;
  // The division rounds down, so the bar never passes 20 + 60 = 80 while files are copied: 7 files
  // give steps of 8 and end at 76, and more than 60 files give a step of 0.
  return static_cast<int>(60 / files);
}

// Bytes of the files together, for a bar that shows bytes; a file that cannot be read counts 0.
uint64_t TotalBytes(const fs::path& folder, const std::vector<std::string>& names) {
  uint64_t total = 0;
  for (const std::string& name : names) {
    std::error_code ec;
    uintmax_t size = fs::file_size(folder / name, ec);
    // On an error file_size returns the largest uintmax_t value, so it must not be added
    // unchecked.
    if (!ec) total += size;
  }
  return total;
}

// A name that stays one file name on the terminal: no separator, drive colon, wildcard or
// control character, so "..\\Windows\\x.exe" cannot climb out of the client folder.
bool PlainTerminalName(const std::string& name) {
  for (char c : name) {
    // Where char is signed, the bytes of a UTF-8 Cyrillic letter are negative and would pass for
    // control characters below 0x20 without this cast.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  // "." and ".." hold no forbidden character, so they need a test of their own.
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

// A folder that cannot be opened sets `ec` before the first pass and gives an empty list, which
// both deployment methods report as a failure.
std::vector<std::string> Rapi::ListFilesInDir(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    std::string name = it->path().filename().string();
    // The status is that of the entry itself, not of a link's target, so a link to a directory is
    // traced and skipped below instead of passing as a directory.
    fs::file_status status = it->symlink_status(typeError);
    // The distribution is flat: subdirectories are left out without a trace and not searched.
    if (fs::is_directory(status)) continue;
    // Links are not followed: a link in the distribution would ship whatever it points at.
    if (!fs::is_regular_file(status) || !PlainTerminalName(name)) {
      Trace("Файл пропущен: " + name);
      continue;
    }
    names.push_back(name);
  }
  return names;
}

// kCreateAlways replaces a file that is already there, so a repeated installation overwrites the
// earlier one. Callers must compare the result with kInvalidHandle before using it.
uint32_t Rapi::CreateTerminalFile(const std::u16string& path) {
  return fn_.CeCreateFile(path.c_str(), rapi::kGenericRead | rapi::kGenericWrite, 0, nullptr, rapi::kCreateAlways,
                          rapi::kFileAttributeNormal, 0);
}

bool Rapi::CopyFileToTSD(const fs::path& pcPath, const std::string& terminalPath,
                         const std::function<void(size_t)>& blockSent, const std::function<bool()>& stop) {
  if (!Have(fn_.CeCreateFile, fn_.CeWriteFile, fn_.CeCloseHandle)) return false;
  const std::string where = Quoted(terminalPath) + " on " + TerminalName();
  bool whole = true;
  ce::UniqueFd source(open(pcPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!source) {
    Failure("cannot open " + Quoted(pcPath.string()) + " for reading: " + ce::ErrnoText(errno));
    Trace("Не удалось открыть файл");
    whole = false;
  }
  std::u16string target = Wide(terminalPath);
  uint32_t file = target.empty() ? rapi::kInvalidHandle : CreateTerminalFile(target);
  if (file == rapi::kInvalidHandle) {
    TerminalFailure("cannot create regular file " + where);
    Trace("Не удалось создать файл на КПК");
    whole = false;
  }
  // The file stops at its first failed block: after an unplug every later block would fail too.
  while (whole) {
    if (stop && stop()) {
      stopped_ = true;
      whole = false;
      break;
    }
    ssize_t got = ReadBlock(source.get(), buffer_.data(), buffer_.size());
    if (got < 0) {
      Failure("error reading " + Quoted(pcPath.string()) + ": " + ce::ErrnoText(errno));
      Trace("Не удалось прочитать файл");
      whole = false;
    }
    if (got <= 0) break;
    uint32_t written = 0;
    if (fn_.CeWriteFile(file, buffer_.data(), static_cast<uint32_t>(got), &written, nullptr) == 0 ||
        written != static_cast<uint32_t>(got)) {
      TerminalFailure("error writing " + where);
      Trace("Ошибка при копировании файла на КПК");
      whole = false;
      break;
    }
    if (blockSent) blockSent(static_cast<size_t>(got));
  }
  source.reset();
  // Writes go behind their answers: a block the terminal refused may be told only by the close.
  if (file != rapi::kInvalidHandle && fn_.CeCloseHandle(file) == 0 && whole) {
    TerminalFailure("error writing " + where);
    Trace("Ошибка при копировании файла на КПК");
    whole = false;
  }
  // A part of a file under its final name would pass for the file: gone, or never made.
  if (file != rapi::kInvalidHandle && !whole) {
    if (fn_.CeDeleteFile == nullptr || fn_.CeDeleteFile(target.c_str()) == 0)
      TerminalFailure("cannot remove the partial file " + where);
    else if (stopped_)
      Failure("stopped while copying " + where + "; the partial file was removed");
  }
  return whole;
}

bool Rapi::FlashDiskWritable() {
  if (!Have(fn_.CeCreateDirectory)) return false;
  if (fn_.CeCreateDirectory(u"\\FlashDisk\\Orvel", nullptr) != 0) return true;
  if (!Have(fn_.CeCreateFile, fn_.CeCloseHandle, fn_.CeDeleteFile)) return false;
  uint32_t probe = CreateTerminalFile(u"\\FlashDisk\\Orvel\\test.txt");
  if (probe == rapi::kInvalidHandle) return false;
  fn_.CeCloseHandle(probe);
  fn_.CeDeleteFile(u"\\FlashDisk\\Orvel\\test.txt");
  return true;
}

std::string Rapi::GetTargetDir() {
  if (FlashDiskWritable()) return "\\FlashDisk\\Orvel\\";
  if (Have(fn_.CeCreateDirectory)) fn_.CeCreateDirectory(u"\\Orvel", nullptr);
  return "\\Orvel\\";
}

bool Rapi::TodayKeyPresent() {
  if (!Have(fn_.CeRegOpenKeyEx, fn_.CeRegCloseKey)) return false;
  uint32_t key = 0;
  fn_.CeRegOpenKeyEx(rapi::kHkeyCurrentUser, kTodayKey, 0, 0, &key);
  if (key == 0) return false;
  fn_.CeRegCloseKey(key);
  return true;
}

bool Rapi::SetTodayKey(const std::string& clientPath) {
  if (!Have(fn_.CeRegCreateKeyEx, fn_.CeRegSetValueEx, fn_.CeRegCloseKey)) return false;
  uint32_t key = 0, disposition = 0;
  if (fn_.CeRegCreateKeyEx(rapi::kHkeyCurrentUser, kTodayEntryKey, 0, u"String", 0, 0, nullptr, &key, &disposition) !=
          static_cast<int32_t>(rapi::kErrorSuccess) ||
      key == 0)
    return false;
  auto set = [&](const char16_t* name, const std::u16string& text) {
    return !text.empty() &&
           fn_.CeRegSetValueEx(key, name, 0, rapi::kRegSz, reinterpret_cast<const uint8_t*>(text.c_str()),
                               static_cast<uint32_t>((text.size() + 1) * 2)) == static_cast<int32_t>(rapi::kErrorSuccess);
  };
  bool written = set(u"Default", u"Orvel") && set(u"Open", Wide(clientPath));
  fn_.CeRegCloseKey(key);
  return written;
}

bool Rapi::CreateShortcutOnTSD(const std::string& clientPath) {
  if (TodayKeyPresent()) return SetTodayKey(clientPath);
  if (!Have(fn_.CeSHCreateShortcut)) return false;
  std::u16string target = Wide(clientPath);
  return !target.empty() && fn_.CeSHCreateShortcut(kDesktopShortcut, target.c_str()) != 0;
}

bool Rapi::RunOnTSD(const std::string& programPath) {
  if (!Have(fn_.CeCreateProcess)) return false;
  std::u16string program = Wide(programPath);
  RapiProcessInformation info{};
  if (program.empty() ||
      fn_.CeCreateProcess(program.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, &info) == 0)
    return false;
  // Nothing uses the process information; its handles would otherwise stay open on the terminal.
  if (fn_.CeCloseHandle != nullptr) {
    fn_.CeCloseHandle(info.hThread);
    fn_.CeCloseHandle(info.hProcess);
  }
  return true;
}

bool Rapi::Deploy(const fs::path& folder, InstallProgress& bar, const DeploySteps& steps) {
  bar.Show();
  bar.SetPosition(0);
  if (steps.prepare) steps.prepare();
  bar.SetPosition(10);
  std::vector<std::string> names = ListFilesInDir(folder);
  int position = 20;
  bar.SetPosition(position);
  const bool ready = !steps.open || steps.open();
  bool success = ready;
  const uint64_t total = TotalBytes(folder, names);
  uint64_t sent = 0;
  FolderCopyHooks hooks;
  hooks.blockWritten = [&](size_t bytes) {
    sent += bytes;
    bar.BytesSent(sent, total);
  };
  hooks.stop = [&bar] { return bar.StopRequested(); };
  if (std::optional<int> step = FileStep(names.size())) {
    for (const std::string& name : names) {
      if (!ready) break;
      FolderCopyResult copied = steps.copy(name, hooks);
      if (copied == FolderCopyResult::Stopped) {
        stopped_ = true;
        return false;
      }
      if (copied != FolderCopyResult::Whole) success = false;
      if (steps.reportFiles) bar.FileCopied(copied == FolderCopyResult::Whole);
      position += *step;
      bar.SetPosition(position);
    }
  } else {
    Trace("В папке установки нет файлов");
    Failure("no files to install in " + Quoted(folder.string()));
    success = false;
  }
  if (success && steps.finish && !steps.finish(bar)) success = false;
  bar.SetPosition(100);
  return success;
}

bool Rapi::MakeClientReachable(const std::string& client, InstallProgress& bar) {
  bool reachable = true;
  // Without its Today entry or shortcut nobody finds the client: the install has failed, though
  // the client is still started.
  if (!CreateShortcutOnTSD(client)) {
    Failure("cannot make " + Quoted(client) + " reachable on " + TerminalName() +
            " (neither the Today entry nor the desktop shortcut was made)");
    Trace("Не удалось сделать Orvel доступным на КПК");
    reachable = false;
  }
  bar.SetPosition(90);
  if (!RunOnTSD(client)) {
    TerminalFailure("cannot start " + Quoted(client) + " on " + TerminalName());
    reachable = false;
  }
  return reachable;
}

bool Rapi::InstallToTSD(const fs::path& folder, InstallProgress& bar) {
  stopped_ = false;
  LoadRapiFunctions();
  if (!RapiConnect(kInstallTimeoutMs)) return false;
  std::string target;
  DeploySteps steps;
  steps.prepare = [&] { target = GetTargetDir(); };
  steps.copy = [&](const std::string& name, const FolderCopyHooks& hooks) {
    if (CopyFileToTSD(folder / name, target + name, hooks.blockWritten, hooks.stop)) return FolderCopyResult::Whole;
    return stopped_ ? FolderCopyResult::Stopped : FolderCopyResult::Failed;
  };
  steps.finish = [&](InstallProgress& progress) { return MakeClientReachable(target + kClientProgram, progress); };
  steps.reportFiles = true;
  const bool success = Deploy(folder, bar, steps);
  Uninit();  // after a stop too
  return success;
}

bool Rapi::CopyDirToFolder(const fs::path& picked, const fs::path& folder, InstallProgress& bar) {
  failures_.clear();
  stopped_ = false;
  // The folder the user picked is held from here on; only names directly in it are written.
  ce::UniqueFd target;
  DeploySteps steps;
  steps.open = [&] {
    target.reset(open(picked.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!target) Failure("cannot open the folder " + Quoted(picked.string()) + ": " + ce::ErrnoText(errno));
    return target.valid();
  };
  steps.copy = [&](const std::string& name, const FolderCopyHooks& hooks) {
    std::string cause;
    FolderCopyResult copied =
        CopyFileIntoFolder(folder / name, target.get(), name, buffer_, hooks, &cause, picked / name);
    if (copied == FolderCopyResult::Stopped)
      Failure("stopped while copying " + Quoted((picked / name).string()) + "; the partial copy was removed");
    else if (copied != FolderCopyResult::Whole)
      Failure(cause);
    return copied;
  };
  return Deploy(folder, bar, steps);
}

}  // namespace installer
