#include "exchange/confined_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ce/beneath_root.h"
#include "ce/descriptor_io.h"

namespace qdx {
namespace {

// Opened without blocking, so that nothing can hold the open; a regular file then reads and
// writes the same either way, but the flag is not left for the next owner to trip over.
constexpr int kOpenFlags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

ce::UniqueFd RegularOnly(ce::UniqueFd fd) {
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ce::UniqueFd();
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return ce::UniqueFd();
  return fd;
}

}  // namespace

bool ConfinedFiles::ReadOnly(const struct stat& st) const {
  return rules_.honourReadOnly && (st.st_mode & S_IWUSR) == 0;
}

ce::UniqueFd ConfinedFiles::OpenExisting(int rootFd, const char* path) const {
  struct stat st;
  if (!ce::StatBeneath(rootFd, path, &st) || !S_ISREG(st.st_mode) || ReadOnly(st)) {
    return ce::UniqueFd();
  }
  return RegularOnly(ce::UniqueFd(ce::OpenBeneath(rootFd, path, kOpenFlags)));
}

ce::UniqueFd ConfinedFiles::CreateAlways(int rootFd, const char* path) const {
  struct stat st;
  if (ce::StatBeneath(rootFd, path, &st) && (!S_ISREG(st.st_mode) || ReadOnly(st))) {
    return ce::UniqueFd();
  }
  return RegularOnly(ce::UniqueFd(ce::OpenBeneath(rootFd, path, kOpenFlags | O_CREAT | O_TRUNC, 0666)));
}

bool ConfinedFiles::Delete(int rootFd, const char* path) const {
  struct stat st;
  // A link is removed itself, never its target.
  if (!ce::StatBeneath(rootFd, path, &st, /*followLast=*/false) || S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && ReadOnly(st)) return false;
  return ce::RemoveBeneath(rootFd, path, /*directory=*/false);
}

bool ConfinedFiles::Move(int rootFd, const char* from, const char* to) {
  return ce::RenameBeneath(rootFd, from, to, /*noReplace=*/true);
}

bool ConfinedFiles::Read(int fd, uint8_t* buffer, size_t count, size_t* done) {
  *done = 0;
  while (*done < count) {
    const ssize_t n = ce::RetryOnInterrupt([&] { return read(fd, buffer + *done, count - *done); });
    if (n < 0) return false;
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return true;
}

bool ConfinedFiles::Write(int fd, const uint8_t* data, size_t count, size_t* done) {
  const ce::IoResult wrote = ce::WriteAll(fd, {data, count});
  *done = wrote.count;
  return wrote.done();
}

int64_t ConfinedFiles::Seek(int fd, int64_t position) {
  if (position < 0) return -1;
  const int64_t now = lseek(fd, position, SEEK_SET);  // off_t is 64-bit here
  return now < 0 ? -1 : now;
}

bool ConfinedFiles::Trim(int fd, uint64_t length) {
  const off_t at = static_cast<off_t>(length);
  return lseek(fd, at, SEEK_SET) >= 0 && ftruncate(fd, at) == 0;
}

bool ConfinedFiles::Size(int fd, uint64_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool FolderListing::Start(int rootFd, const char* folder, size_t folderLength) {
  End();
  if (folderLength > kFolderSize) return false;
  rootFd_.reset(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
  if (!rootFd_) return false;
  folderFd_.reset(ce::OpenBeneath(rootFd_.get(), folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd_) {
    rootFd_.reset();
    return false;
  }
  std::memcpy(folder_, folder, folderLength);
  folder_[folderLength] = '\0';
  folderLength_ = folderLength;
  recordsLength_ = recordsPos_ = 0;
  return true;
}

void FolderListing::End() {
  folderFd_.reset();
  rootFd_.reset();
}

const char* FolderListing::Next(const ServingRules& rules, struct stat* st) {
  while (folderFd_) {
    if (recordsPos_ >= recordsLength_) {
      const ssize_t n = getdents64(folderFd_.get(), records_, sizeof records_);
      if (n <= 0) return nullptr;
      recordsLength_ = static_cast<size_t>(n);
      recordsPos_ = 0;
    }
    const auto* record = reinterpret_cast<const dirent64*>(records_ + recordsPos_);
    recordsPos_ += record->d_reclen;
    const char* name = record->d_name;
    if (!rules.listLinksThrough) {
      if (fstatat(folderFd_.get(), name, st, AT_SYMLINK_NOFOLLOW) == 0) return name;
      continue;  // gone since it was listed
    }
    // Through links only where they stay beneath the root: a link out must not tell the size
    // or kind of what it points at. A link dangling inside shows as itself.
    const size_t nameLength = std::strlen(name);
    std::memcpy(entryPath_, folder_, folderLength_);
    entryPath_[folderLength_] = '/';
    std::memcpy(entryPath_ + folderLength_ + 1, name, nameLength + 1);
    if (ce::StatBeneath(rootFd_.get(), entryPath_, st)) return name;
    if (errno == ENOENT && fstatat(folderFd_.get(), name, st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  }
  return nullptr;
}

}  // namespace qdx
