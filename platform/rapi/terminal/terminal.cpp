/*
 * Carries out Remote API calls on a host folder and answers each with a device error code and a
 * result. A terminal path goes through RelativePath to a path beneath the root; calls that change
 * something then ask ReadOnly and, for files that exist, MayOpen before touching the content, and
 * a failed host call becomes a device code through ErrorFor. Open files and started processes live
 * in one handle table keyed by session, which is also what the sharing rules are judged against.
 * Start must succeed before other calls, and EndSession releases what a connection left behind.
 */
#include "terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ce/code_page.h"
#include "ce/descriptor_io.h"
#include "ce/terminal_path.h"
#include "ce/unique_fd.h"
#include "process_log.h"
#include "rapi/rapi.h"

namespace rapi::terminal {
namespace {

constexpr int32_t kSystemMetricCaptionHeight = 4;

// The result is 0 for most calls, but CreateFile has to hand back kInvalidHandle instead, hence
// the second argument.
wire::ResultAnswer Failed(uint32_t error, uint32_t result = 0) { return {error, result}; }
wire::ResultAnswer Done(uint32_t result = 1) { return {0, result}; }

// An empty folder stays empty rather than turning into "/name", so a path that could not be
// resolved is not mistaken for one at the host's root. A folder of "/" gives "/name", not
// "//name".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// The registry path is built from options_, not from the parameter, which has been moved from by
// then. This relies on options_ being declared before registryFile_ in the class.
Terminal::Terminal(Options options)
    : options_(std::move(options)), registryFile_(options_.root + "/" + kRegistryFile) {}

bool Terminal::Start(std::string* error) {
  if (!root_.Open(options_.root) || root_.canonical().empty()) {
    *error = options_.root + " is not a folder";
    return false;
  }
  // Every terminal has its Windows folder and desktop; the flash disk only when the folder has one.
  for (const char* folder : {"Windows", "Windows/Desktop"}) {
    // The order of the list matters: mkdirat makes one level only, so "Windows" must exist before
    // its desktop can. MatchCase runs anew for each, so an existing "WINDOWS" is used as it is
    // spelled. The result is ignored because a folder that is already there fails with EEXIST.
    std::string name;
    ce::UniqueFd parent{root_.OpenParent(root_.MatchCase(folder), &name)};
    if (parent) mkdirat(parent.get(), name.c_str(), 0777);
  }
  std::string text;
  // Only the registry members need the lock here. Parse runs only if Load succeeded, and either
  // one leaves its reason in `*error`.
  ce::MutexLock lock(mutex_);
  return registryFile_.Load(&text, error) && registry_.Parse(text, registryFile_.path(), error);
}

// An embedded NUL is refused because the host calls take C strings and would stop at it, reaching
// another file than the one named. The path is mapped under "/" and that slash is cut off again,
// since root_ takes relative paths; the terminal's root itself thus becomes an empty string, which
// DeleteFile and CreateDirectory test for.
bool Terminal::RelativePath(const Units& terminalPath, std::string* relative, uint32_t* error) const {
  auto utf8 = ce::Utf16ToUtf8(terminalPath);
  if (!utf8 || utf8->empty() || utf8->find('\0') != std::string::npos) {
    *error = kErrorInvalidParameter;
    return false;
  }
  *relative = root_.MatchCase(ce::MapTerminalPath(*utf8, "/").substr(1));
  return true;
}

// Opening with O_PATH needs no read permission on the object and has no effect on a FIFO or
// device. Links are resolved by the open, so the answer is where the data really is. Only ENOENT
// falls back to the folder plus name, for a file about to be created; other failures return empty
// with errno left for the caller's ErrorFor.
std::string Terminal::Where(const std::string& relative) const {
  ce::UniqueFd object{root_.OpenBeneath(relative, O_PATH)};
  if (object) return RootFolder::PathOf(object.get());
  if (errno != ENOENT) return {};
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  return !parent ? std::string() : Join(RootFolder::PathOf(parent.get()), name);
}

// Takes errno by value because the ENOENT case opens the parent, which may change errno. For
// "a/b.txt", a missing b.txt in an existing "a" is file not found, while a missing "a" is path not
// found.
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
    case ENOTEMPTY:
      return code == EEXIST ? kErrorAlreadyExists : kErrorDirNotEmpty;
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
  std::string flash = Join(root_.canonical(), root_.MatchCase("FlashDisk"));
  // The slash in the prefix keeps a sibling such as "FlashDisk2" from counting as part of the
  // flash disk.
  bool under = canonical == flash || canonical.rfind(flash + "/", 0) == 0;
  if (!under) return false;
  if (options_.flashReadOnly) return true;
  struct stat st{};
  return stat(flash.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Files are compared by device and inode, so two names or links for one file still meet. The
// session is not compared: a session's own earlier open can refuse its next one. For example, a
// holder that reads with share 1 (read) refuses a newcomer that writes, whatever the newcomer
// shares, because bit 2 is missing from the holder's share.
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

int32_t Terminal::SystemMetric(int32_t index) const {
  if (options_.noMetrics) return 0;
  return index == 0 ? 240 : index == 1 ? 320 : index == kSystemMetricCaptionHeight ? 26 : 0;
}

wire::ResultAnswer Terminal::CreateFile(uint32_t session, const Units& path, uint32_t access, uint32_t share,
                                        uint32_t creation) {
  ce::MutexLock lock(mutex_);
  return CreateFileLocked(session, path, access, share, creation);
}

// The caller holds the lock from the sharing check until the handle is in the table; otherwise two
// conflicting opens could both pass MayOpen.
wire::ResultAnswer Terminal::CreateFileLocked(uint32_t session, const Units& path, uint32_t access, uint32_t share,
                                              uint32_t creation) {
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  auto fail = [&](uint32_t code) { return Failed(code, kInvalidHandle); };
  if (!RelativePath(path, &relative, &error)) return fail(error);
  // Asked before the disk is touched, so a full table neither creates nor empties a file.
  if (!handles_.Room(session)) return fail(kErrorTooManyOpenFiles);

  // Emptying counts as writing even without GENERIC_WRITE: it makes the descriptor writable for
  // ftruncate and subjects the open to the write checks. The handle's own right to write is still
  // taken from `access` alone, further down.
  const bool empties = creation == kCreateAlways || creation == kTruncateExisting;
  const OpenMode mode{(access & kGenericRead) != 0, (access & kGenericWrite) || empties,
                      share & (kFileShareRead | kFileShareWrite)};
  // Emptied only once the open is allowed, so a refused open leaves the file as it was.
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a planted FIFO or device must not hold the terminal
  // An open that asks for neither reading nor writing still needs a host mode, so it gets
  // O_RDONLY; mayRead stays false and ReadFile refuses it.
  flags |= !mode.writes ? O_RDONLY : mode.reads ? O_RDWR : O_WRONLY;
  switch (creation) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: break;
    default: return fail(kErrorInvalidParameter);
  }
  // Opens that may create are checked too, even read-only ones, since a new file would change the
  // flash disk.
  if (mode.writes || (flags & O_CREAT)) {
    std::string where = Where(relative);
    if (where.empty()) return fail(ErrorFor(errno, relative));
    if (ReadOnly(where)) return fail(kErrorAccessDenied);
  }
  ce::UniqueFd fd(root_.OpenBeneath(relative, flags, 0666));
  // Only kCreateNew sets O_EXCL, and its clash has a code of its own here; ErrorFor would answer
  // kErrorAlreadyExists, which suits folders.
  if (!fd) return fail(errno == EEXIST ? kErrorFileExists : ErrorFor(errno, relative));
  struct stat st{};
  // A folder can be opened read-only on the host, so the type is checked on the descriptor, which
  // also rules out the file being swapped between check and use.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kErrorAccessDenied);
  if (uint32_t refused = MayOpen(st, mode); refused != 0) return fail(refused);
  if (empties && ftruncate(fd.get(), 0) != 0) return fail(ErrorFor(errno, relative));
  uint32_t handle = handles_.Add(session, OpenFile{std::move(fd), {st.st_dev, st.st_ino}, mode,
                                                   (access & kGenericWrite) != 0, (access & kGenericRead) != 0});
  return Done(handle);
}

// A handle is looked up together with its session, so another session's handle is as invalid as an
// unknown one. A handle of another kind, such as a process, is invalid as well.
wire::WriteFileAnswer Terminal::WriteFile(uint32_t session, uint32_t handle, std::span<const uint8_t> data) {
  ce::MutexLock lock(mutex_);
  Object* object = handles_.Find(session, handle);
  OpenFile* file = object == nullptr ? nullptr : std::get_if<OpenFile>(object);
  if (file == nullptr) return {kErrorInvalidHandle, 0, 0};
  if (!file->mayWrite) return {kErrorAccessDenied, 0, 0};
  if (ce::IoResult wrote = ce::WriteAll(file->fd.get(), data); !wrote.done())
    return {wrote.error == ENOSPC ? kErrorDiskFull : kErrorWriteFault, 0, 0};
  return {0, 1, static_cast<uint32_t>(data.size())};
}

wire::ResultAnswer Terminal::ReadFile(uint32_t session, uint32_t handle, uint32_t size, std::vector<uint8_t>* data) {
  ce::MutexLock lock(mutex_);
  data->clear();
  Object* object = handles_.Find(session, handle);
  OpenFile* file = object == nullptr ? nullptr : std::get_if<OpenFile>(object);
  if (file == nullptr) return Failed(kErrorInvalidHandle);
  if (!file->mayRead) return Failed(kErrorAccessDenied);
  // The size comes from the PC, so it is capped before memory is set aside. A read may give fewer
  // bytes; at the end of the file it gives none and still succeeds.
  data->resize(std::min<size_t>(size, wire::kMaxDataBlock));
  ssize_t n = ce::RetryOnInterrupt([&] { return read(file->fd.get(), data->data(), data->size()); });
  if (n < 0) {
    data->clear();
    return Failed(kErrorGenFailure);
  }
  data->resize(static_cast<size_t>(n));
  return Done();
}

wire::ResultAnswer Terminal::CloseHandle(uint32_t session, uint32_t handle) {
  ce::MutexLock lock(mutex_);
  Object* object = handles_.Find(session, handle);
  // Registry keys and searches are refused here, as they have closing calls of their own.
  if (object == nullptr || !(std::holds_alternative<OpenFile>(*object) || std::holds_alternative<Process>(*object)))
    return Failed(kErrorInvalidHandle);
  // The object is moved out of the table first, so the handle is gone even when the close reports
  // an error.
  Object closed;
  handles_.Remove(session, handle, &closed);
  if (OpenFile* file = std::get_if<OpenFile>(&closed)) {
    // The close is the answer: a write the kernel deferred and could not make fails here.
    return file->fd.Close() ? Done() : Failed(kErrorWriteFault);
  }
  return Done();
}

wire::ResultAnswer Terminal::DeleteFile(const Units& path) {
  ce::MutexLock lock(mutex_);
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!RelativePath(path, &relative, &error)) return Failed(error);
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  // The root has no parent to open, so an empty path gets its own answer rather than one derived
  // from errno.
  if (!parent) return Failed(relative.empty() ? kErrorAccessDenied : ErrorFor(errno, relative));
  // Judged by folder and name, not through Where: deleting removes a link itself, so what counts
  // is where the link lies, not where it leads.
  if (ReadOnly(Join(RootFolder::PathOf(parent.get()), name))) return Failed(kErrorAccessDenied);
  struct stat st{};
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed(ErrorFor(errno, relative));
  if (S_ISDIR(st.st_mode)) return Failed(kErrorAccessDenied);
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Failed(kErrorAccessDenied);  // read-only
  // An open file stays while it is open, or its opener would write on into nothing.
  if (S_ISREG(st.st_mode) && MayOpen(st, {false, false, 0}) != 0) return Failed(kErrorSharingViolation);
  if (unlinkat(parent.get(), name.c_str(), 0) != 0) return Failed(ErrorFor(errno, relative));
  return Done();
}

wire::ResultAnswer Terminal::CreateDirectory(const Units& path) {
  ce::MutexLock lock(mutex_);
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!RelativePath(path, &relative, &error)) return Failed(error);
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  if (!parent) return Failed(relative.empty() ? kErrorAlreadyExists : ErrorFor(errno, relative));
  struct stat st{};
  // Checked before ReadOnly, so a folder that already exists on a read-only flash disk is reported
  // as existing rather than denied. Links are not followed, so even a dangling one occupies the
  // name.
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Failed(kErrorAlreadyExists);
  if (ReadOnly(Join(RootFolder::PathOf(parent.get()), name))) return Failed(kErrorAccessDenied);
  if (mkdirat(parent.get(), name.c_str(), 0777) != 0) return Failed(ErrorFor(errno, relative));
  return Done();
}

// The terminal's shortcut: one line "<count>#<command>", the command quoted, in the ANSI code page.
wire::ResultAnswer Terminal::CreateShortcut(const Units& shortcut, const Units& target) {
  ce::MutexLock lock(mutex_);
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!RelativePath(shortcut, &relative, &error)) return Failed(error);
  auto command = ce::Utf16ToAnsi(u"\"" + target + u"\"");
  if (target.empty() || !command) return Failed(kErrorInvalidParameter);
  std::string where = Where(relative);
  if (where.empty()) return Failed(errno == ENOENT ? kErrorPathNotFound : ErrorFor(errno, relative));
  if (ReadOnly(where)) return Failed(kErrorAccessDenied);
  ce::UniqueFd file{root_.OpenBeneath(relative, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666)};
  if (!file) return Failed(ErrorFor(errno, relative));
  struct stat st{};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Failed(kErrorAccessDenied);
  // Writes and shares nothing, so a shortcut that someone is reading or writing is left alone. As
  // in CreateFile, the file is emptied only after this check.
  if (uint32_t refused = MayOpen(st, {false, true, 0}); refused != 0) return Failed(refused);
  if (ftruncate(file.get(), 0) != 0) return Failed(ErrorFor(errno, relative));
  // The count is in bytes of the converted text and includes both quotes: the target \a.exe has 6
  // characters and gives 8#"\a.exe".
  std::string content = std::to_string(command->size()) + "#" + *command;
  if (!ce::WriteAll(file.get(), content).done()) return Failed(kErrorAccessDenied);
  return Done();
}

// Nothing is run: the program only has to exist as a regular file, and its start is recorded in
// the process log and on standard error.
wire::CreateProcessAnswer Terminal::CreateProcess(uint32_t session, const Units& program, const Units& commandLine) {
  ce::MutexLock lock(mutex_);
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  auto fail = [](uint32_t code) { return wire::CreateProcessAnswer{code, 0, {}}; };
  if (!RelativePath(program, &relative, &error)) return fail(error);
  // Two slots, one for the process and one for its thread, are asked for before anything is
  // logged, so a start that is refused leaves no line.
  if (!handles_.Room(session, 2)) return fail(kErrorTooManyOpenFiles);
  {
    ce::UniqueFd opened{root_.OpenBeneath(relative, O_PATH)};
    if (!opened) return fail(ErrorFor(errno, relative));
    struct stat st{};
    if (fstat(opened.get(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(kErrorFileNotFound);
  }
  // The conversion cannot fail here, since RelativePath has already converted the same text.
  std::string line = *ce::Utf16ToUtf8(program);
  if (auto args = ce::Utf16ToUtf8(commandLine); args && !args->empty()) line += " " + *args;
  line = ProcessLogLine(line);
  // O_APPEND puts each line at the end of the log, and O_NOFOLLOW refuses a link that stands in
  // its place.
  ce::UniqueFd log{root_.OpenBeneath(kProcessLog, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644)};
  line += '\n';
  if (!log || !ce::WriteAll(log.get(), line).done()) return fail(kErrorWriteFault);
  line.pop_back();
  std::fprintf(stderr, "ce-terminal: started %s\n", line.c_str());
  // Both handles hold an empty Process, so closing one merely frees its slot.
  uint32_t process = handles_.Add(session, Process{});
  uint32_t thread = handles_.Add(session, Process{});
  uint32_t pid = ++lastProcessId_;
  return {0, 1, {process, thread, pid, pid + 1}};
}

// ServeConnection calls this even after a session failed with an exception. Removing the session's
// open files also lifts their sharing limits, so other sessions can open those files again.
void Terminal::EndSession(uint32_t session) {
  ce::MutexLock lock(mutex_);
  handles_.RemoveOwner(session);
}

}  // namespace rapi::terminal
