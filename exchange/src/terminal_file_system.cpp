#include "terminal_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "ce/beneath_root.h"
#include "ce/terminal_path_into.h"
#include "log.h"
#include "wildcard.h"
#include "exchange/wire.h"

namespace qdx {
namespace {

constexpr size_t kUtf8PathSize = 4000;   // 1000 characters of up to 4 bytes
constexpr size_t kHostPathSize = 8192;
constexpr uint32_t kSearchHandleBase = 0x40000000;  // far above any descriptor number

// The terminal's rules on top of the shared core.
constexpr ServingRules kTerminalRules{.honourReadOnly = true, .listLinksThrough = true};

bool ReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The terminal root, held for one operation; paths resolve beneath it and never leave it.
struct RootFolder {
  RootFolder() : owner(ce::OpenRootFolder(ce::TerminalRootView().data())), fd(owner.get()) {}
  ce::UniqueFd owner;
  int fd;
};

// kNormal stands alone: a read-only ".cfg" gets kReadOnly and kHidden without it, and a plain
// writable "a.txt" gets just kNormal.
uint32_t AttributesOf(const char* name, const struct stat& st) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= find_attribute::kDirectory;
  if (ReadOnlyMode(st.st_mode)) attributes |= find_attribute::kReadOnly;
  if (name[0] == '.') attributes |= find_attribute::kHidden;
  if (attributes == 0) attributes = find_attribute::kNormal;
  return attributes;
}

}  // namespace

struct TerminalFileSystem::Search {
  bool used = false;
  size_t patternLength = 0;
  FolderListing listing;
  char pattern[kUtf8PathSize];
};

TerminalFileSystem::TerminalFileSystem()
    : core_(kTerminalRules),
      toUtf8_(ce::AnsiCodePageName().c_str(), "UTF-8"),
      toAnsi_("UTF-8", ce::AnsiCodePageName().c_str()),
      utf8Path_(new char[kUtf8PathSize + 1]()),
      hostPath_(new char[kHostPathSize]()),
      secondHostPath_(new char[kHostPathSize]()) {
  // Without a converter every name is refused and every listing is empty: say why, once.
  if (!toUtf8_.Valid() || !toAnsi_.Valid()) {
    static std::once_flag said;
    std::call_once(said, [] {
      LogMessage("CE_ACP \"%s\" names no code page iconv knows; no file name can be converted",
                 ce::AnsiCodePageName().c_str());
    });
  }
}

// Open files and the search slots own their descriptors.
TerminalFileSystem::~TerminalFileSystem() = default;

// The buffer at out must have room for kHostPathSize bytes. The UTF-8 form passes through
// utf8Path_, so its earlier contents are lost even when this fails.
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

uint32_t TerminalFileSystem::Keep(ce::UniqueFd fd) {
  if (!fd || static_cast<uint32_t>(fd.get()) >= kSearchHandleBase) return kNoHandle;
  for (ce::UniqueFd& slot : open_) {
    if (slot) continue;
    slot = std::move(fd);
    return static_cast<uint32_t>(slot.get());
  }
  return kNoHandle;
}

int TerminalFileSystem::FileOf(uint32_t handle) const {
  if (handle >= kSearchHandleBase) return -1;
  for (const ce::UniqueFd& slot : open_) {
    if (slot && static_cast<uint32_t>(slot.get()) == handle) return slot.get();
  }
  return -1;
}

uint32_t TerminalFileSystem::OpenExisting(const char* path) {
  if (!ToHostPath(path, hostPath_.get())) return kNoHandle;
  RootFolder root;
  return root.fd < 0 ? kNoHandle : Keep(core_.OpenExisting(root.fd, hostPath_.get()));
}

uint32_t TerminalFileSystem::CreateAlways(const char* path) {
  if (!ToHostPath(path, hostPath_.get())) return kNoHandle;
  RootFolder root;
  return root.fd < 0 ? kNoHandle : Keep(core_.CreateAlways(root.fd, hostPath_.get()));
}

bool TerminalFileSystem::CloseFile(uint32_t handle) {
  if (FileOf(handle) < 0) return false;
  for (ce::UniqueFd& slot : open_) {
    if (slot && static_cast<uint32_t>(slot.get()) == handle) return slot.Close();
  }
  return false;
}

bool TerminalFileSystem::Read(uint32_t handle, uint8_t* buffer, size_t count, size_t* done) {
  *done = 0;
  const int fd = FileOf(handle);
  return fd >= 0 && ConfinedFiles::Read(fd, buffer, count, done);
}

bool TerminalFileSystem::Write(uint32_t handle, const uint8_t* data, size_t count, size_t* done) {
  *done = 0;
  const int fd = FileOf(handle);
  return fd >= 0 && ConfinedFiles::Write(fd, data, count, done);
}

int64_t TerminalFileSystem::Seek(uint32_t handle, int64_t position) {
  const int fd = FileOf(handle);
  return fd < 0 ? -1 : ConfinedFiles::Seek(fd, position);
}

bool TerminalFileSystem::Size(uint32_t handle, uint64_t* size) {
  const int fd = FileOf(handle);
  return fd >= 0 && ConfinedFiles::Size(fd, size);
}

bool TerminalFileSystem::EndFileHere(uint32_t handle) {
  const int fd = FileOf(handle);
  const int64_t here = fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR);
  return here >= 0 && ConfinedFiles::Trim(fd, static_cast<uint64_t>(here));
}

bool TerminalFileSystem::Delete(const char* path) {
  if (!ToHostPath(path, hostPath_.get())) return false;
  RootFolder root;
  return root.fd >= 0 && core_.Delete(root.fd, hostPath_.get());
}

bool TerminalFileSystem::Move(const char* oldPath, const char* newPath) {
  if (!ToHostPath(oldPath, hostPath_.get())) return false;
  if (!ToHostPath(newPath, secondHostPath_.get())) return false;
  RootFolder root;
  return root.fd >= 0 && ConfinedFiles::Move(root.fd, hostPath_.get(), secondHostPath_.get());
}

uint32_t TerminalFileSystem::FindFirst(const char* pattern, FindEntry* entry) {
  size_t slot = 0;
  while (slot < kMaxSearches && searches_[slot] && searches_[slot]->used) ++slot;
  if (slot == kMaxSearches) return kNoHandle;
  // A slot is made the first time it is needed and kept: idle slots cost nothing.
  // Default-initialised, not value-initialised: its buffers are written before they are read.
  if (!searches_[slot]) searches_[slot].reset(new Search);
  Search& search = *searches_[slot];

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
  if (!ce::MapTerminalPathBeneath(folder, std::span<char>(hostPath_.get(), kHostPathSize), &length)) {
    return kNoHandle;
  }
  std::memcpy(search.pattern, name.data(), name.size());
  search.patternLength = name.size();
  RootFolder root;
  if (root.fd < 0 || !search.listing.Start(root.fd, hostPath_.get(), length)) return kNoHandle;
  search.used = true;
  if (!NextMatch(search, entry)) {
    FindClose(kSearchHandleBase + static_cast<uint32_t>(slot));
    return kNoHandle;
  }
  return kSearchHandleBase + static_cast<uint32_t>(slot);
}

bool TerminalFileSystem::FindNext(uint32_t handle, FindEntry* entry) {
  uint32_t slot = handle - kSearchHandleBase;
  if (handle < kSearchHandleBase || slot >= kMaxSearches || !searches_[slot] || !searches_[slot]->used) {
    return false;
  }
  return NextMatch(*searches_[slot], entry);
}

bool TerminalFileSystem::FindClose(uint32_t handle) {
  uint32_t slot = handle - kSearchHandleBase;
  if (handle < kSearchHandleBase || slot >= kMaxSearches || !searches_[slot] || !searches_[slot]->used) {
    return false;
  }
  searches_[slot]->listing.End();
  searches_[slot]->used = false;
  return true;
}

bool TerminalFileSystem::NextMatch(Search& search, FindEntry* entry) {
  std::string_view pattern(search.pattern, search.patternLength);
  struct stat st;
  while (const char* name = search.listing.Next(core_.rules(), &st)) {
    const size_t nameLength = std::strlen(name);
    if (nameLength >= sizeof entry->name || !MatchesWildcard(pattern, name)) continue;
    std::memcpy(entry->name, name, nameLength + 1);
    entry->directory = S_ISDIR(st.st_mode);
    entry->size = static_cast<uint64_t>(st.st_size);
    entry->attributes = AttributesOf(name, st);
    return true;
  }
  return false;
}

// One byte is kept for the terminator, so a capacity of 13 takes a name of up to 12 bytes. On
// failure out becomes an empty string, except with zero capacity, when it is not touched.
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
