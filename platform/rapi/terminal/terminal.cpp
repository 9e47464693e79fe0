#include "terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ce/code_page.h"
#include "ce/terminal_path.h"
#include "rapi/rapi.h"

namespace rapi::terminal {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSystemMetricCaptionHeight = 4;

// One place maps errno to the terminal's error codes.
uint32_t ErrorFromErrno(int code, const std::string& path) {
  switch (code) {
    case ENOENT:
      return fs::exists(fs::path(path).parent_path()) ? kErrorFileNotFound : kErrorPathNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EEXIST:
      return kErrorAlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kErrorAccessDenied;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

void Answer(wire::Writer& out, int32_t result, uint32_t error) {
  out.U32(static_cast<uint32_t>(result));
  out.U32(error);
}

bool WriteWhole(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Terminal::Terminal(Options options) : options_(std::move(options)) {}

bool Terminal::Start(std::string* error) {
  std::error_code ec;
  // Every terminal has its Windows folder and desktop; the flash disk only when the folder has one.
  fs::create_directories(fs::path(options_.root) / "Windows" / "Desktop", ec);
  return registry_.Load((fs::path(options_.root) / kRegistryFile).string(), error);
}

bool Terminal::HostPath(const std::u16string& terminalPath, std::string* host, uint32_t* error) const {
  auto utf8 = ce::Utf16ToUtf8(terminalPath);
  if (!utf8 || utf8->empty()) {
    *error = kErrorInvalidParameter;
    return false;
  }
  *host = ce::MapTerminalPath(*utf8, options_.root);
  return true;
}

// "\FlashDisk" refuses changes when told to, or when its folder has no write bit (root
// ignores permissions, so the bits are judged here).
bool Terminal::ReadOnly(const std::string& host) const {
  fs::path flash = fs::path(options_.root) / "FlashDisk";
  std::string prefix = flash.string();
  bool under = host == prefix || host.rfind(prefix + "/", 0) == 0;
  if (!under) return false;
  if (options_.flashReadOnly) return true;
  struct stat st{};
  return stat(prefix.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

uint32_t Terminal::NewHandle() {
  do {
    ++lastHandle_;
  } while (lastHandle_ == kInvalidHandle || lastHandle_ == 0 || files_.count(lastHandle_) ||
           processes_.count(lastHandle_));
  return lastHandle_;
}

size_t Terminal::Serve(uint32_t session, wire::Reader& in, wire::Op op, std::span<uint8_t> answer) {
  std::lock_guard lock(mutex_);
  wire::Writer out(answer);
  switch (op) {
    case wire::Op::GetSystemMetrics: {
      int32_t index = static_cast<int32_t>(in.U32());
      int32_t value = 0;
      if (!options_.noMetrics) value = index == 0 ? 240 : index == 1 ? 320 : index == kSystemMetricCaptionHeight ? 26 : 0;
      Answer(out, value, 0);
      break;
    }
    case wire::Op::CreateFile: CreateFile(session, in, out); break;
    case wire::Op::WriteFile: WriteFile(in, out); break;
    case wire::Op::CloseHandle: CloseHandle(in, out); break;
    case wire::Op::DeleteFile: DeleteFile(in, out); break;
    case wire::Op::CreateDirectory: CreateDirectory(in, out); break;
    case wire::Op::RegOpenKey: {
      uint32_t parent = in.U32();
      std::u16string sub = in.String();
      uint32_t key = 0;
      uint32_t rc = in.ok() ? registry_.OpenKey(parent, sub, &key) : kErrorInvalidParameter;
      Answer(out, static_cast<int32_t>(rc), rc);
      out.U32(key);
      break;
    }
    case wire::Op::RegCreateKey: {
      uint32_t parent = in.U32();
      std::u16string sub = in.String();
      in.String();  // class text: kept by nobody
      uint32_t key = 0, disposition = 0;
      uint32_t rc = in.ok() ? registry_.CreateKey(parent, sub, &key, &disposition) : kErrorInvalidParameter;
      Answer(out, static_cast<int32_t>(rc), rc);
      out.U32(key);
      out.U32(disposition);
      break;
    }
    case wire::Op::RegSetValue: {
      uint32_t key = in.U32();
      std::u16string name = in.String();
      uint32_t type = in.U32();
      auto blob = in.Blob();
      uint32_t rc = in.ok() ? registry_.SetValue(key, name, type, {blob.begin(), blob.end()}) : kErrorInvalidParameter;
      Answer(out, static_cast<int32_t>(rc), rc);
      break;
    }
    case wire::Op::RegCloseKey: {
      uint32_t rc = registry_.CloseKey(in.U32());
      Answer(out, static_cast<int32_t>(rc), rc);
      break;
    }
    case wire::Op::CreateShortcut: CreateShortcut(in, out); break;
    case wire::Op::CreateProcess: CreateProcess(in, out); break;
    default: Answer(out, 0, 1 /* ERROR_INVALID_FUNCTION */); break;
  }
  return out.used();
}

void Terminal::CreateFile(uint32_t session, wire::Reader& in, wire::Writer& out) {
  std::u16string path = in.String();
  uint32_t access = in.U32();
  in.U32();  // sharing: one client at a time, nothing to enforce
  uint32_t creation = in.U32();
  in.U32();  // attributes
  std::string host;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !HostPath(path, &host, &error)) return Answer(out, static_cast<int32_t>(kInvalidHandle), error);

  int flags = O_CLOEXEC;
  bool writes = access & kGenericWrite;
  flags |= writes ? ((access & kGenericRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (creation) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    default: return Answer(out, static_cast<int32_t>(kInvalidHandle), kErrorInvalidParameter);
  }
  if ((writes || (flags & (O_CREAT | O_TRUNC))) && ReadOnly(host))
    return Answer(out, static_cast<int32_t>(kInvalidHandle), kErrorAccessDenied);
  if (fs::is_directory(host)) return Answer(out, static_cast<int32_t>(kInvalidHandle), kErrorAccessDenied);
  int fd = open(host.c_str(), flags, 0666);
  if (fd < 0) {
    uint32_t code = errno == EEXIST ? kErrorFileExists : ErrorFromErrno(errno, host);
    return Answer(out, static_cast<int32_t>(kInvalidHandle), code);
  }
  uint32_t handle = NewHandle();
  files_[handle] = {session, fd};
  Answer(out, static_cast<int32_t>(handle), 0);
}

void Terminal::WriteFile(wire::Reader& in, wire::Writer& out) {
  uint32_t handle = in.U32();
  auto blob = in.Blob();
  auto file = files_.find(handle);
  if (!in.ok() || file == files_.end()) {
    Answer(out, 0, kErrorInvalidHandle);
    return out.U32(0);
  }
  if (!WriteWhole(file->second.fd, blob.data(), blob.size())) {
    Answer(out, 0, errno == ENOSPC ? 112 /* ERROR_DISK_FULL */ : 29 /* ERROR_WRITE_FAULT */);
    return out.U32(0);
  }
  Answer(out, 1, 0);
  out.U32(static_cast<uint32_t>(blob.size()));
}

void Terminal::CloseHandle(wire::Reader& in, wire::Writer& out) {
  uint32_t handle = in.U32();
  if (auto file = files_.find(handle); file != files_.end()) {
    bool ok = close(file->second.fd) == 0;
    files_.erase(file);
    return Answer(out, ok ? 1 : 0, ok ? 0 : 29);
  }
  if (processes_.erase(handle) == 1) return Answer(out, 1, 0);
  Answer(out, 0, kErrorInvalidHandle);
}

void Terminal::DeleteFile(wire::Reader& in, wire::Writer& out) {
  std::u16string path = in.String();
  std::string host;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !HostPath(path, &host, &error)) return Answer(out, 0, error);
  if (ReadOnly(host)) return Answer(out, 0, kErrorAccessDenied);
  if (fs::is_directory(host)) return Answer(out, 0, kErrorAccessDenied);
  if (unlink(host.c_str()) != 0) return Answer(out, 0, ErrorFromErrno(errno, host));
  Answer(out, 1, 0);
}

void Terminal::CreateDirectory(wire::Reader& in, wire::Writer& out) {
  std::u16string path = in.String();
  std::string host;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !HostPath(path, &host, &error)) return Answer(out, 0, error);
  if (ReadOnly(host)) return Answer(out, 0, fs::exists(host) ? kErrorAlreadyExists : kErrorAccessDenied);
  if (mkdir(host.c_str(), 0777) != 0) return Answer(out, 0, ErrorFromErrno(errno, host));
  Answer(out, 1, 0);
}

// The terminal's shortcut: one line "<count>#<command>", the command quoted, in the ANSI code page.
void Terminal::CreateShortcut(wire::Reader& in, wire::Writer& out) {
  std::u16string shortcut = in.String();
  std::u16string target = in.String();
  std::string host;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !HostPath(shortcut, &host, &error)) return Answer(out, 0, error);
  auto command = ce::Utf16ToAnsi(u"\"" + target + u"\"");
  if (target.empty() || !command) return Answer(out, 0, kErrorInvalidParameter);
  if (ReadOnly(host)) return Answer(out, 0, kErrorAccessDenied);
  if (!fs::is_directory(fs::path(host).parent_path())) return Answer(out, 0, kErrorPathNotFound);
  std::string content = std::to_string(command->size()) + "#" + *command;
  std::ofstream file(host, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.flush()) return Answer(out, 0, kErrorAccessDenied);
  Answer(out, 1, 0);
}

void Terminal::CreateProcess(wire::Reader& in, wire::Writer& out) {
  std::u16string application = in.String();
  std::u16string commandLine = in.String();
  std::string host;
  uint32_t error = kErrorInvalidParameter;
  auto fail = [&](uint32_t code) {
    Answer(out, 0, code);
    for (int i = 0; i < 4; ++i) out.U32(0);
  };
  if (!in.ok() || !HostPath(application, &host, &error)) return fail(error);
  if (!fs::is_regular_file(host)) return fail(kErrorFileNotFound);
  std::string line = *ce::Utf16ToUtf8(application);
  if (auto args = ce::Utf16ToUtf8(commandLine); args && !args->empty()) line += " " + *args;
  std::ofstream log(fs::path(options_.root) / kProcessLog, std::ios::binary | std::ios::app);
  log << line << '\n';
  if (!log.flush()) return fail(29);
  std::fprintf(stderr, "ce-terminal: started %s\n", line.c_str());
  uint32_t process = NewHandle();
  processes_[process] = 0;
  uint32_t thread = NewHandle();
  processes_[thread] = 0;
  uint32_t pid = ++lastProcessId_;
  Answer(out, 1, 0);
  out.U32(process);
  out.U32(thread);
  out.U32(pid);
  out.U32(pid + 1);
}

void Terminal::EndSession(uint32_t session) {
  std::lock_guard lock(mutex_);
  for (auto it = files_.begin(); it != files_.end();) {
    if (it->second.session == session) {
      close(it->second.fd);
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace rapi::terminal
