// The terminal's folder calls: attributes, searches, moving and removing.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ce/code_page.h"
#include "ce/unique_fd.h"
#include "folder_stream.h"
#include "name_case.h"
#include "rapi/rapi.h"
#include "terminal.h"

namespace rapi::terminal {
namespace {

// Path calls turn the caller's path into one relative to the terminal's root and act through
// descriptors opened beneath it. A search reads its folder just once: FindFirst collects and sorts
// the matches, returns the first and stores the others under a session handle, from which FindNext
// draws until FindClose drops it. Public calls take mutex_ themselves, so the listing code that
// FindFiles and FindFirst share is a separate method that runs with the lock already held.
constexpr uint64_t kFiletimeOfUnixEpoch = 116444736000000000ull;  // 1970 in 100 ns since 1601

// A folder returns early, so it never carries the archive or read-only bit. For anything else
// read-only follows the owner's write bit alone: mode 0444 gives archive plus read-only, 0644
// archive only.
uint32_t AttributesOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kFileAttributeDirectory;
  uint32_t a = kFileAttributeArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kFileAttributeReadOnly;
  return a;
}

uint64_t FiletimeOf(const timespec& t) {
  // A negative tv_sec would wrap to a huge value in the unsigned cast below, so times before 1970
  // are clamped to the epoch.
  if (t.tv_sec < 0) return kFiletimeOfUnixEpoch;
  // One second is 10,000,000 ticks, and nanoseconds are rounded down to whole ticks: 1 s and 250
  // ns after the epoch adds 10,000,002.
  return kFiletimeOfUnixEpoch + static_cast<uint64_t>(t.tv_sec) * 10000000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
}

// '*' any run, '?' any one unit; letters without regard to case.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  // `star` is the place of the latest '*' and `resume` the first name unit after the run it
  // covers. Returning to the latest star alone is enough, so no recursion is needed.
  size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || FoldUnit(pattern[p]) == FoldUnit(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // On a mismatch the star swallows one more unit and matching restarts behind it. With "*ab"
      // against "aab", 'b' fails at the second 'a', `resume` goes from 0 to 1, and "ab" then
      // matches the rest.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// Hides the terminal's own bookkeeping files, but only directly in the root, where `folder` is
// empty; the same names in a subfolder are listed.
bool Internal(const std::string& folder, const char* name) {
  return folder.empty() && (std::string_view(name) == kRegistryFile || std::string_view(name) == kProcessLog ||
                            std::string_view(name).starts_with(std::string(kRegistryFile) + "."));
}

}  // namespace

wire::ResultAnswer Terminal::GetFileAttributes(const Units& path) {
  ce::MutexLock lock(mutex_);
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!RelativePath(path, &relative, &error)) return {error, kInvalidFileAttributes};
  // O_PATH is enough for fstat and needs no read permission on the object itself.
  ce::UniqueFd object{root_.OpenBeneath(relative, O_PATH)};
  struct stat st{};
  if (!object || fstat(object.get(), &st) != 0) return {ErrorFor(errno, relative), kInvalidFileAttributes};
  return {0, AttributesOf(st)};
}

wire::ResultAnswer Terminal::FindFiles(const Units& pattern, std::vector<FoundFile>* found) {
  ce::MutexLock lock(mutex_);
  return FindFilesLocked(pattern, found);
}

// The caller must hold mutex_. Only the part after the last separator is matched as a pattern:
// "\Docs\*.txt" is cut at index 5 into the folder "\Docs" and the pattern "*.txt".
wire::ResultAnswer Terminal::FindFilesLocked(const Units& pattern, std::vector<FoundFile>* found) {
  found->clear();
  size_t cut = pattern.find_last_of(u"\\/");
  Units folderPart = cut == Units::npos ? Units() : pattern.substr(0, cut);
  Units namePart = cut == Units::npos ? pattern : pattern.substr(cut + 1);
  if (namePart.empty()) return {kErrorFileNotFound, 0};
  std::string folder;
  uint32_t error = kErrorInvalidParameter;
  // No folder part, as in "*.txt" or "\*.txt", means the root, which is opened below as ".".
  if (folderPart.empty()) {
    folder.clear();
  } else if (!RelativePath(folderPart, &folder, &error)) {
    return {error, 0};
  }
  ce::UniqueFd dirFd{folder.empty() ? root_.OpenBeneath(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : root_.OpenBeneath(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  // A missing folder answers path not found, so the caller can tell it from a folder where nothing
  // matched.
  if (!dirFd) return {errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : ErrorFor(errno, folder), 0};
  FolderStream dir{std::move(dirFd)};
  if (!dir.valid()) return {kErrorGenFailure, 0};
  const int fd = dir.fd();
  while (dirent* entry = dir.Next()) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || Internal(folder, entry->d_name)) continue;
    auto units = ce::Utf8ToUtf16(name);
    if (!units || !Matches(namePart, *units)) continue;
    struct stat st{};
    // An entry that can't be examined, for instance because it vanished after being read, is left
    // out instead of failing the whole search.
    if (fstatat(fd, entry->d_name, &st, 0) != 0) continue;
    found->push_back({AttributesOf(st), FiletimeOf(st.st_mtim), static_cast<uint64_t>(st.st_size), *units});
  }
  // Directory order is unspecified; sorting by folded name gives callers a repeatable order that
  // ignores case.
  std::sort(found->begin(), found->end(), [](const FoundFile& a, const FoundFile& b) {
    return FoldUnits(a.name) < FoldUnits(b.name);
  });
  return {found->empty() ? kErrorFileNotFound : 0, 0};
}

wire::ResultAnswer Terminal::FindFirst(uint32_t session, const Units& pattern, FoundFile* first) {
  ce::MutexLock lock(mutex_);
  // Checked before the folder is read, so that a finished search has a place to be stored.
  if (!handles_.Room(session)) return {kErrorTooManyOpenFiles, kInvalidHandle};
  std::vector<FoundFile> found;
  wire::ResultAnswer a = FindFilesLocked(pattern, &found);
  if (found.empty()) return {a.lastError != 0 ? a.lastError : kErrorFileNotFound, kInvalidHandle};
  *first = std::move(found.front());
  // The front element has been moved from and must not be handed out again. Matches A, B, C are
  // stored as C, B, so pop_back yields B and then C without shifting the vector.
  found.erase(found.begin());
  std::reverse(found.begin(), found.end());  // taken from the back
  return {0, handles_.Add(session, Search{std::move(found)})};
}

wire::ResultAnswer Terminal::FindNext(uint32_t session, uint32_t handle, FoundFile* next) {
  ce::MutexLock lock(mutex_);
  Object* object = handles_.Find(session, handle);
  Search* search = object == nullptr ? nullptr : std::get_if<Search>(object);
  if (search == nullptr) return {kErrorInvalidHandle, 0};
  // A drained search stays open and keeps giving this answer until FindClose.
  if (search->rest.empty()) return {kErrorNoMoreFiles, 0};
  *next = std::move(search->rest.back());
  search->rest.pop_back();
  return {0, 1};
}

wire::ResultAnswer Terminal::FindClose(uint32_t session, uint32_t handle) {
  ce::MutexLock lock(mutex_);
  Object* object = handles_.Find(session, handle);
  // The kind is checked as well, so a handle to another sort of object is refused and stays open.
  if (object == nullptr || !std::holds_alternative<Search>(*object)) return {kErrorInvalidHandle, 0};
  handles_.Remove(session, handle);
  return {0, 1};
}

wire::ResultAnswer Terminal::RemoveDirectory(const Units& path) {
  ce::MutexLock lock(mutex_);
  std::string relative;
  uint32_t error = kErrorInvalidParameter;
  if (!RelativePath(path, &relative, &error)) return {error, 0};
  std::string name;
  ce::UniqueFd parent{root_.OpenParent(relative, &name)};
  // An empty relative path is the root itself, which can't be removed.
  if (!parent) return {relative.empty() ? kErrorAccessDenied : ErrorFor(errno, relative), 0};
  std::string where = RootFolder::PathOf(parent.get());
  if (ReadOnly(where + "/" + name)) return {kErrorAccessDenied, 0};
  struct stat st{};
  // Without following links, a link to a folder counts as a link and is refused below as not a
  // directory.
  if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {ErrorFor(errno, relative), 0};
  if (!S_ISDIR(st.st_mode)) return {kErrorDirectory, 0};
  // AT_REMOVEDIR gives rmdir behaviour: a folder that still has entries makes the call fail.
  if (unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) return {ErrorFor(errno, relative), 0};
  return {0, 1};
}

wire::ResultAnswer Terminal::MoveFile(const Units& from, const Units& to) {
  ce::MutexLock lock(mutex_);
  std::string source, target, sourceName, targetName;
  uint32_t error = kErrorInvalidParameter;
  if (!RelativePath(from, &source, &error) || !RelativePath(to, &target, &error)) return {error, 0};
  ce::UniqueFd sourceParent{root_.OpenParent(source, &sourceName)};
  if (!sourceParent) return {source.empty() ? kErrorAccessDenied : ErrorFor(errno, source), 0};
  ce::UniqueFd targetParent{root_.OpenParent(target, &targetName)};
  // The root as target always exists, hence this code instead of access denied.
  if (!targetParent) return {target.empty() ? kErrorAlreadyExists : ErrorFor(errno, target), 0};
  if (ReadOnly(RootFolder::PathOf(sourceParent.get()) + "/" + sourceName) ||
      ReadOnly(RootFolder::PathOf(targetParent.get()) + "/" + targetName))
    return {kErrorAccessDenied, 0};
  struct stat st{};
  if (fstatat(sourceParent.get(), sourceName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {ErrorFor(errno, source), 0};
  // Only regular files are checked against current opens; folders skip this test.
  if (S_ISREG(st.st_mode) && MayOpen(st, {false, false, 0}) != 0) return {kErrorSharingViolation, 0};
  // RENAME_NOREPLACE makes the test for an existing target and the rename one atomic step, so no
  // file created in between is overwritten.
  if (renameat2(sourceParent.get(), sourceName.c_str(), targetParent.get(), targetName.c_str(), RENAME_NOREPLACE) != 0)
    return {errno == EEXIST ? kErrorAlreadyExists : ErrorFor(errno, target), 0};
  return {0, 1};
}

}  // namespace rapi::terminal
