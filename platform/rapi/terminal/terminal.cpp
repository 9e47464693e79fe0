#include "terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "ce/code_page.h"
#include "ce/descriptor_io.h"
#include "ce/terminal_path.h"
#include "ce/unique_fd.h"
#include "process_log.h"
#include "rapi/rapi.h"

namespace rapi::terminal {
namespace {

constexpr int32_t kSystemMetricCaptionHeight = 4;

void Answer(wire::Writer& out, int32_t result, uint32_t error) {
  out.U32(static_cast<uint32_t>(result));
  out.U32(error);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

Terminal::Terminal(Options options)
    : options_(std::move(options)), registryFile_(options_.root + "/" + kRegistryFile) {}

bool Terminal::Start(std::string* error) {
  if (!root_.Open(options_.root) || root_.canonical().empty()) {
    *error = options_.root + " is not a folder";
    return false;
  }
  // Every terminal has its Windows folder and desktop; the flash disk only when the folder has one.
  for (const char* folder : {"Windows", "Windows/Desktop"}) {
    std::string name;
    ce::UniqueFd parent{root_.OpenParent(folder, &name)};
    if (parent) mkdirat(parent.get(), name.c_str(), 0777);
  }
  std::string text;
  return registryFile_.Load(&text, error) && registry_.Parse(text, registryFile_.path(), error);
}

bool Terminal::RelativePath(const std::u16string& terminalPath, std::string* relative, uint32_t* error) const {
  auto utf8 = ce::Utf16ToUtf8(terminalPath);
  if (!utf8 || utf8->empty() || utf8->find('\0') != std::string::npos) {
    *error = kErrorInvalidParameter;
    return false;
  }
  *relative = ce::MapTerminalPath(*utf8, "/").substr(1);
  return true;
}

std::string Terminal::Where(const std::string& relative) const {
  ce::UniqueFd object{root_.OpenBeneath(relative, O_PATH)};
  if (object) return RootFolder::PathOf(object.get());
  if (errno != ENOENT) return {};
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  return !parent ? std::string() : Join(RootFolder::PathOf(parent.get()), name);
}

uint32_t Terminal::ErrorFor(int code, const std::string& relative) const {
  switch (code) {
    case ENOENT: {
      // The file is missing when its folder is there; otherwise the path is.
      std::string name;
      ce::UniqueFd parent{root_.OpenParent(relative, &name)};
      return parent ? kErrorFileNotFound : kErrorPathNotFound;
    }
    case ENOTDIR:
    case ELOOP:
      return kErrorPathNotFound;
    case ENAMETOOLONG:
      return kErrorFilenameExcedRange;
    case EEXIST:
      return kErrorAlreadyExists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EXDEV:  // a link that leads out of the root
      return kErrorAccessDenied;
    case ENOSPC:
      return kErrorDiskFull;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    default:
      return kErrorGenFailure;
  }
}

// "\FlashDisk" refuses changes when told to, or when its folder has no write bit (root
// ignores permissions, so the bits are judged here). Judged on canonical paths, so a link
// into the flash disk is refused as well.
bool Terminal::ReadOnly(const std::string& canonical) const {
  std::string flash = Join(root_.canonical(), "FlashDisk");
  bool under = canonical == flash || canonical.rfind(flash + "/", 0) == 0;
  if (!under) return false;
  if (options_.flashReadOnly) return true;
  struct stat st{};
  return stat(flash.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

uint32_t Terminal::MayOpen(const struct stat& st, const OpenMode& mode) const {
  if (mode.writes && (st.st_mode & S_IWUSR) == 0) return kErrorAccessDenied;
  const FileIdentity identity{st.st_dev, st.st_ino};
  uint32_t error = 0;
  handles_.ForEach([&](const Object& object) {
    const OpenFile* held = std::get_if<OpenFile>(&object);
    if (held != nullptr && held->identity == identity && !SharingAllows(held->mode, mode))
      error = kErrorSharingViolation;
  });
  return error;
}

size_t Terminal::FailureAnswer(wire::Op op, uint32_t error, std::span<uint8_t> answer) {
  wire::Writer out(answer);
  bool registry = op == wire::Op::RegOpenKey || op == wire::Op::RegCreateKey || op == wire::Op::RegSetValue ||
                  op == wire::Op::RegCloseKey;
  int32_t result = op == wire::Op::CreateFile ? static_cast<int32_t>(kInvalidHandle)
                   : registry                 ? static_cast<int32_t>(error)
                                              : 0;
  Answer(out, result, error);
  for (int i = 0; i < 4; ++i) out.U32(0);  // room for the widest answer's fields
  return out.used();
}

size_t Terminal::Serve(uint32_t session, wire::Reader& in, wire::Op op, std::span<uint8_t> answer) noexcept {
  try {
    std::lock_guard lock(mutex_);
    return ServeLocked(session, in, op, answer);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ce-terminal: session %u: request %u failed: %s\n", session, static_cast<unsigned>(op), e.what());
  } catch (...) {
    std::fprintf(stderr, "ce-terminal: session %u: request %u failed\n", session, static_cast<unsigned>(op));
  }
  return FailureAnswer(op, kErrorGenFailure, answer);
}

size_t Terminal::ServeLocked(uint32_t session, wire::Reader& in, wire::Op op, std::span<uint8_t> answer) {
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
    case wire::Op::WriteFile: WriteFile(session, in, out); break;
    case wire::Op::CloseHandle: CloseHandle(session, in, out); break;
    case wire::Op::DeleteFile: DeleteFile(in, out); break;
    case wire::Op::CreateDirectory: CreateDirectory(in, out); break;
    case wire::Op::RegOpenKey: RegOpenKey(session, in, out); break;
    case wire::Op::RegCreateKey: RegCreateKey(session, in, out); break;
    case wire::Op::RegSetValue: RegSetValue(session, in, out); break;
    case wire::Op::RegCloseKey: RegCloseKey(session, in, out); break;
    case wire::Op::CreateShortcut: CreateShortcut(in, out); break;
    case wire::Op::CreateProcess: CreateProcess(session, in, out); break;
    default: Answer(out, 0, 1 /* ERROR_INVALID_FUNCTION */); break;
  }
  return out.used();
}

void Terminal::CreateFile(uint32_t session, wire::Reader& in, wire::Writer& out) {
  std::u16string path = in.String();
  uint32_t access = in.U32();
  uint32_t share = in.U32();
  uint32_t creation = in.U32();
  in.U32();  // attributes
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  auto fail = [&](uint32_t code) { Answer(out, static_cast<int32_t>(kInvalidHandle), code); };
  if (!in.ok() || !RelativePath(path, &relative, &error)) return fail(error);
  if (!handles_.Room(session)) return fail(kErrorTooManyOpenFiles);

  const bool empties = creation == kCreateAlways || creation == kTruncateExisting;
  const OpenMode mode{(access & kGenericRead) != 0, (access & kGenericWrite) || empties,
                      share & (kFileShareRead | kFileShareWrite)};
  // Emptied only once the open is allowed, so a refused open leaves the file as it was.
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a planted FIFO or device must not hold the terminal
  flags |= !mode.writes ? O_RDONLY : mode.reads ? O_RDWR : O_WRONLY;
  switch (creation) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: break;
    default: return fail(kErrorInvalidParameter);
  }
  if (mode.writes || (flags & O_CREAT)) {
    std::string where = Where(relative);
    if (where.empty()) return fail(ErrorFor(errno, relative));
    if (ReadOnly(where)) return fail(kErrorAccessDenied);
  }
  ce::UniqueFd fd(root_.OpenBeneath(relative, flags, 0666));
  if (!fd) return fail(errno == EEXIST ? kErrorFileExists : ErrorFor(errno, relative));
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kErrorAccessDenied);
  if (uint32_t refused = MayOpen(st, mode); refused != 0) return fail(refused);
  if (empties && ftruncate(fd.get(), 0) != 0) return fail(ErrorFor(errno, relative));
  uint32_t handle = handles_.Add(
      session, OpenFile{std::move(fd), {st.st_dev, st.st_ino}, mode, (access & kGenericWrite) != 0});
  Answer(out, static_cast<int32_t>(handle), 0);
}

void Terminal::WriteFile(uint32_t session, wire::Reader& in, wire::Writer& out) {
  uint32_t handle = in.U32();
  auto blob = in.Blob();
  Object* object = handles_.Find(session, handle);
  OpenFile* file = object == nullptr ? nullptr : std::get_if<OpenFile>(object);
  if (!in.ok() || file == nullptr) {
    Answer(out, 0, kErrorInvalidHandle);
    return out.U32(0);
  }
  if (!file->mayWrite) {
    Answer(out, 0, kErrorAccessDenied);
    return out.U32(0);
  }
  if (ce::IoResult wrote = ce::WriteAll(file->fd.get(), blob); !wrote.done()) {
    Answer(out, 0, wrote.error == ENOSPC ? kErrorDiskFull : kErrorWriteFault);
    return out.U32(0);
  }
  Answer(out, 1, 0);
  out.U32(static_cast<uint32_t>(blob.size()));
}

void Terminal::CloseHandle(uint32_t session, wire::Reader& in, wire::Writer& out) {
  uint32_t handle = in.U32();
  Object* object = handles_.Find(session, handle);
  if (object == nullptr || std::holds_alternative<RegistryKey>(*object)) return Answer(out, 0, kErrorInvalidHandle);
  Object closed;
  handles_.Remove(session, handle, &closed);
  if (OpenFile* file = std::get_if<OpenFile>(&closed)) {
    bool ok = close(file->fd.release()) == 0;
    return Answer(out, ok ? 1 : 0, ok ? 0 : kErrorWriteFault);
  }
  Answer(out, 1, 0);
}

void Terminal::DeleteFile(wire::Reader& in, wire::Writer& out) {
  std::u16string path = in.String();
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !RelativePath(path, &relative, &error)) return Answer(out, 0, error);
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  if (!parent) return Answer(out, 0, relative.empty() ? kErrorAccessDenied : ErrorFor(errno, relative));
  if (ReadOnly(Join(RootFolder::PathOf(parent.get()), name))) return Answer(out, 0, kErrorAccessDenied);
  struct stat st{};
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Answer(out, 0, ErrorFor(errno, relative));
  if (S_ISDIR(st.st_mode)) return Answer(out, 0, kErrorAccessDenied);
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Answer(out, 0, kErrorAccessDenied);  // read-only
  // An open file stays while it is open, or its opener would write on into nothing.
  if (S_ISREG(st.st_mode) && MayOpen(st, {false, false, 0}) != 0) return Answer(out, 0, kErrorSharingViolation);
  if (unlinkat(parent.get(), name.c_str(), 0) != 0) return Answer(out, 0, ErrorFor(errno, relative));
  Answer(out, 1, 0);
}

void Terminal::CreateDirectory(wire::Reader& in, wire::Writer& out) {
  std::u16string path = in.String();
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !RelativePath(path, &relative, &error)) return Answer(out, 0, error);
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  if (!parent) return Answer(out, 0, relative.empty() ? kErrorAlreadyExists : ErrorFor(errno, relative));
  if (ReadOnly(Join(RootFolder::PathOf(parent.get()), name))) {
    struct stat st{};
    bool exists = fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    return Answer(out, 0, exists ? kErrorAlreadyExists : kErrorAccessDenied);
  }
  if (mkdirat(parent.get(), name.c_str(), 0777) != 0) return Answer(out, 0, ErrorFor(errno, relative));
  Answer(out, 1, 0);
}

// The terminal's shortcut: one line "<count>#<command>", the command quoted, in the ANSI code page.
void Terminal::CreateShortcut(wire::Reader& in, wire::Writer& out) {
  std::u16string shortcut = in.String();
  std::u16string target = in.String();
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!in.ok() || !RelativePath(shortcut, &relative, &error)) return Answer(out, 0, error);
  auto command = ce::Utf16ToAnsi(u"\"" + target + u"\"");
  if (target.empty() || !command) return Answer(out, 0, kErrorInvalidParameter);
  std::string where = Where(relative);
  if (where.empty()) return Answer(out, 0, errno == ENOENT ? kErrorPathNotFound : ErrorFor(errno, relative));
  if (ReadOnly(where)) return Answer(out, 0, kErrorAccessDenied);
  ce::UniqueFd file{root_.OpenBeneath(relative, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
  if (!file) return Answer(out, 0, ErrorFor(errno, relative));
  struct stat st{};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Answer(out, 0, kErrorAccessDenied);
  if (uint32_t refused = MayOpen(st, {false, true, 0}); refused != 0) return Answer(out, 0, refused);
  if (ftruncate(file.get(), 0) != 0) return Answer(out, 0, ErrorFor(errno, relative));
  std::string content = std::to_string(command->size()) + "#" + *command;
  if (!ce::WriteAll(file.get(), content).done())
    return Answer(out, 0, kErrorAccessDenied);
  Answer(out, 1, 0);
}

void Terminal::CreateProcess(uint32_t session, wire::Reader& in, wire::Writer& out) {
  std::u16string application = in.String();
  std::u16string commandLine = in.String();
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  auto fail = [&](uint32_t code) {
    Answer(out, 0, code);
    for (int i = 0; i < 4; ++i) out.U32(0);
  };
  if (!in.ok() || !RelativePath(application, &relative, &error)) return fail(error);
  if (!handles_.Room(session, 2)) return fail(kErrorTooManyOpenFiles);
  {
    ce::UniqueFd program{root_.OpenBeneath(relative, O_PATH)};
    if (!program) return fail(ErrorFor(errno, relative));
    struct stat st{};
    if (fstat(program.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kErrorFileNotFound);
  }
  std::string line = *ce::Utf16ToUtf8(application);
  if (auto args = ce::Utf16ToUtf8(commandLine); args && !args->empty()) line += " " + *args;
  line = ProcessLogLine(line);
  ce::UniqueFd log{root_.OpenBeneath(kProcessLog, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644)};
  line += '\n';
  if (!log || !ce::WriteAll(log.get(), line).done())
    return fail(kErrorWriteFault);
  line.pop_back();
  std::fprintf(stderr, "ce-terminal: started %s\n", line.c_str());
  uint32_t process = handles_.Add(session, Process{});
  uint32_t thread = handles_.Add(session, Process{});
  uint32_t pid = ++lastProcessId_;
  Answer(out, 1, 0);
  out.U32(process);
  out.U32(thread);
  out.U32(pid);
  out.U32(pid + 1);
}

void Terminal::EndSession(uint32_t session) {
  std::lock_guard lock(mutex_);
  handles_.RemoveOwner(session);
}

}  // namespace rapi::terminal
