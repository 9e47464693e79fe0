#include "terminal_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>

#include "ce/beneath_root.h"
#include "ce/descriptor_io.h"
#include "ce/terminal_path_into.h"
#include "ce/unique_fd.h"
#include "log.h"
#include "wildcard.h"
#include "wire.h"

namespace qdx {
namespace {

constexpr size_t kUtf8PathSize = 4000;   // 1000 characters of up to 4 bytes
constexpr size_t kHostPathSize = 8192;
constexpr uint32_t kSearchHandleBase = 0x40000000;  // far above any descriptor number

bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

bool ValidFd(uint32_t handle) { return handle < kSearchHandleBase; }
int Fd(uint32_t handle) { return static_cast<int>(handle); }

// The terminal root, held for one operation; paths resolve beneath it and never leave it.
struct RootFolder {
  RootFolder() : owner(ce::OpenRootFolder(ce::TerminalRootView().data())), fd(owner.get()) {}
  ce::UniqueFd owner;
  int fd;
};

uint32_t AttributesOf(const char* name, const struct stat& st) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= find_attribute::kDirectory;
  if (ReadOnlyMode(st.st_mode)) attributes |= find_attribute::kReadOnly;
  if (name[0] == '.') attributes |= find_attribute::kHidden;
  if (attributes == 0) attributes = find_attribute::kNormal;
  return attributes;
}

}  // namespace

// What is set at construction comes first and the buffers, written before they are read, are
// left as the system gives them: the hundred slots then take a page each until used, not 2 MB.
struct TerminalFileSystem::Search {
  bool used = false;
  ce::UniqueFd rootFd;
  ce::UniqueFd dirFd;
  size_t folderLength = 0;
  size_t patternLength = 0;
  size_t entriesLength = 0;
  size_t entriesPos = 0;
  char folder[kUtf8PathSize];  // beneath the root
  char entryPath[kUtf8PathSize + 256];
  char pattern[kUtf8PathSize];
  alignas(8) uint8_t entries[8192];  // one batch of directory records
};

TerminalFileSystem::TerminalFileSystem()
    : toUtf8_(ce::AnsiCodePageName().c_str(), "UTF-8"),
      toAnsi_("UTF-8", ce::AnsiCodePageName().c_str()),
      utf8Path_(new char[kUtf8PathSize + 1]()),
      hostPath_(new char[kHostPathSize]()),
      secondHostPath_(new char[kHostPathSize]()),
      searches_(new Search[kMaxSearches]) {
  // Without a converter every name is refused and every listing is empty: say why, once.
  if (!toUtf8_.Valid() || !toAnsi_.Valid()) {
    static std::once_flag said;
    std::call_once(said, [] {
      LogMessage("CE_ACP \"%s\" names no code page iconv knows; no file name can be converted",
                 ce::AnsiCodePageName().c_str());
    });
  }
}

// The search slots own their descriptors; an open file's handle is its descriptor, which the
// peer holds until it closes it.
TerminalFileSystem::~TerminalFileSystem() = default;

bool TerminalFileSystem::ToHostPath(const char* path, char* out) {
  size_t written = 0;
  if (toUtf8_.Convert(std::span<const char>(path, std::strlen(path)),
                      std::span<char>(utf8Path_.get(), kUtf8PathSize), &written) !=
      ce::ConversionStatus::Ok) {
    return false;
  }
  size_t length = 0;
  return ce::MapTerminalPathBeneath(std::string_view(utf8Path_.get(), written),
                                    std::span<char>(out, kHostPathSize), &length);
}

uint32_t TerminalFileSystem::OpenExisting(const char* path) {
  if (!ToHostPath(path, hostPath_.get())) return kNoHandle;
  RootFolder root;
  struct stat st;
  // Only regular files: a device or a pipe could block or act on being opened.
  if (root.fd < 0 || !ce::StatBeneath(root.fd, hostPath_.get(), &st) || !S_ISREG(st.st_mode) ||
      ReadOnlyMode(st.st_mode)) {
    return kNoHandle;
  }
  ce::UniqueFd fd(ce::OpenBeneath(root.fd, hostPath_.get(), O_RDWR | O_NOCTTY | O_NONBLOCK));
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kNoHandle;
  fcntl(fd.get(), F_SETFL, O_RDWR);
  return static_cast<uint32_t>(fd.release());
}

uint32_t TerminalFileSystem::CreateAlways(const char* path) {
  if (!ToHostPath(path, hostPath_.get())) return kNoHandle;
  RootFolder root;
  if (root.fd < 0) return kNoHandle;
  struct stat st;
  if (ce::StatBeneath(root.fd, hostPath_.get(), &st) &&
      (!S_ISREG(st.st_mode) || ReadOnlyMode(st.st_mode))) {
    return kNoHandle;
  }
  int fd = ce::OpenBeneath(root.fd, hostPath_.get(),
                           O_RDWR | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return kNoHandle;
  fcntl(fd, F_SETFL, O_RDWR);
  return static_cast<uint32_t>(fd);
}

bool TerminalFileSystem::CloseFile(uint32_t handle) {
  return ValidFd(handle) && ce::UniqueFd(Fd(handle)).Close();
}

bool TerminalFileSystem::Read(uint32_t handle, uint8_t* buffer, size_t count, size_t* done) {
  *done = 0;
  if (!ValidFd(handle)) return false;
  while (*done < count) {
    ssize_t n = read(Fd(handle), buffer + *done, count - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool TerminalFileSystem::Write(uint32_t handle, const uint8_t* data, size_t count, size_t* done) {
  *done = 0;
  if (!ValidFd(handle)) return false;
  const ce::IoResult wrote = ce::WriteAll(Fd(handle), {data, count});
  *done = wrote.count;
  return wrote.done();
}

int64_t TerminalFileSystem::Seek(uint32_t handle, int64_t position) {
  if (!ValidFd(handle) || position < 0) return -1;
  off_t now = lseek(Fd(handle), static_cast<off_t>(position), SEEK_SET);
  return now < 0 ? -1 : static_cast<int64_t>(now);
}

bool TerminalFileSystem::Size(uint32_t handle, uint64_t* size) {
  struct stat st;
  if (!ValidFd(handle) || fstat(Fd(handle), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool TerminalFileSystem::EndFileHere(uint32_t handle) {
  if (!ValidFd(handle)) return false;
  off_t here = lseek(Fd(handle), 0, SEEK_CUR);
  return here >= 0 && ftruncate(Fd(handle), here) == 0;
}

bool TerminalFileSystem::Delete(const char* path) {
  if (!ToHostPath(path, hostPath_.get())) return false;
  RootFolder root;
  struct stat st;
  // A link is removed itself, never its target.
  if (root.fd < 0 || !ce::StatBeneath(root.fd, hostPath_.get(), &st, /*followLast=*/false)) {
    return false;
  }
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && ReadOnlyMode(st.st_mode)) return false;
  return ce::RemoveBeneath(root.fd, hostPath_.get(), /*directory=*/false);
}

bool TerminalFileSystem::Move(const char* oldPath, const char* newPath) {
  if (!ToHostPath(oldPath, hostPath_.get())) return false;
  if (!ToHostPath(newPath, secondHostPath_.get())) return false;
  RootFolder root;
  return root.fd >= 0 &&
         ce::RenameBeneath(root.fd, hostPath_.get(), secondHostPath_.get(), /*noReplace=*/true);
}

uint32_t TerminalFileSystem::FindFirst(const char* pattern, FindEntry* entry) {
  size_t slot = 0;
  while (slot < kMaxSearches && searches_[slot].used) ++slot;
  if (slot == kMaxSearches) return kNoHandle;
  Search& search = searches_[slot];

  size_t written = 0;
  if (toUtf8_.Convert(std::span<const char>(pattern, std::strlen(pattern)),
                      std::span<char>(utf8Path_.get(), kUtf8PathSize), &written) !=
      ce::ConversionStatus::Ok) {
    return kNoHandle;
  }
  std::string_view full(utf8Path_.get(), written);
  size_t cut = full.find_last_of("\\/");
  std::string_view folder = cut == std::string_view::npos ? std::string_view() : full.substr(0, cut);
  std::string_view name = cut == std::string_view::npos ? full : full.substr(cut + 1);
  if (name.empty()) return kNoHandle;

  size_t length = 0;
  if (!ce::MapTerminalPathBeneath(folder, std::span<char>(search.folder, sizeof search.folder),
                                  &length)) {
    return kNoHandle;
  }
  search.folderLength = length;
  std::memcpy(search.pattern, name.data(), name.size());
  search.patternLength = name.size();
  search.rootFd.reset(ce::OpenRootFolder(ce::TerminalRootView().data()));
  if (!search.rootFd) return kNoHandle;
  search.dirFd.reset(
      ce::OpenBeneath(search.rootFd.get(), search.folder, O_RDONLY | O_DIRECTORY));
  if (!search.dirFd) {
    search.rootFd.reset();
    return kNoHandle;
  }
  search.entriesLength = search.entriesPos = 0;
  search.used = true;
  if (!NextMatch(search, entry)) {
    FindClose(kSearchHandleBase + static_cast<uint32_t>(slot));
    return kNoHandle;
  }
  return kSearchHandleBase + static_cast<uint32_t>(slot);
}

bool TerminalFileSystem::FindNext(uint32_t handle, FindEntry* entry) {
  uint32_t slot = handle - kSearchHandleBase;
  if (handle < kSearchHandleBase || slot >= kMaxSearches || !searches_[slot].used) return false;
  return NextMatch(searches_[slot], entry);
}

bool TerminalFileSystem::FindClose(uint32_t handle) {
  uint32_t slot = handle - kSearchHandleBase;
  if (handle < kSearchHandleBase || slot >= kMaxSearches || !searches_[slot].used) return false;
  searches_[slot].dirFd.reset();
  searches_[slot].rootFd.reset();
  searches_[slot].used = false;
  return true;
}

bool TerminalFileSystem::NextMatch(Search& search, FindEntry* entry) {
  std::string_view pattern(search.pattern, search.patternLength);
  for (;;) {
    if (search.entriesPos >= search.entriesLength) {
      ssize_t n = getdents64(search.dirFd.get(), search.entries, sizeof search.entries);
      if (n <= 0) return false;
      search.entriesLength = static_cast<size_t>(n);
      search.entriesPos = 0;
    }
    const auto* record = reinterpret_cast<const dirent64*>(search.entries + search.entriesPos);
    search.entriesPos += record->d_reclen;
    const char* name = record->d_name;
    size_t nameLength = std::strlen(name);
    if (nameLength >= sizeof entry->name || !MatchesWildcard(pattern, name)) continue;

    // Through links only where they stay beneath the root: a link out must not tell the
    // size or kind of what it points at. A link dangling inside shows as itself.
    std::memcpy(search.entryPath, search.folder, search.folderLength);
    search.entryPath[search.folderLength] = '/';
    std::memcpy(search.entryPath + search.folderLength + 1, name, nameLength + 1);
    struct stat st;
    if (!ce::StatBeneath(search.rootFd.get(), search.entryPath, &st)) {
      if (errno != ENOENT || fstatat(search.dirFd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        continue;  // leads out of the root, or gone since it was listed
      }
    }
    std::memcpy(entry->name, name, nameLength + 1);
    entry->directory = S_ISDIR(st.st_mode);
    entry->size = static_cast<uint64_t>(st.st_size);
    entry->attributes = AttributesOf(name, st);
    return true;
  }
}

bool TerminalFileSystem::NameToAnsi(const char* name, char* out, size_t capacity) {
  if (capacity == 0) return false;
  size_t written = 0;
  // A cut name could name another file, so one that does not fit is no name at all.
  if (toAnsi_.Convert(std::span<const char>(name, std::strlen(name)),
                      std::span<char>(out, capacity - 1), &written) != ce::ConversionStatus::Ok) {
    out[0] = '\0';
    return false;
  }
  out[written] = '\0';
  return true;
}

}  // namespace qdx
