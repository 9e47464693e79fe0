#include "local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ce/code_page.h"
#include "ce/descriptor_io.h"
#include "ce/terminal_path.h"

namespace qdx {
namespace {

std::optional<std::string> HostPath(const char* path) {
  std::optional<std::string> utf8 = ce::AnsiToUtf8(path);
  if (!utf8) return std::nullopt;
  return ce::MapTerminalPath(*utf8);
}

}  // namespace

size_t LocalPathLength(const char* path) {
  std::optional<std::u16string> wide = ce::AnsiToUtf16(path);
  // Counts UTF-16 units, not bytes; text that cannot be converted gives SIZE_MAX, which exceeds
  // any smaller length limit.
  return wide ? wide->size() : SIZE_MAX;
}

LocalFile::~LocalFile() {
  Close();
  DropReplacement();
}

bool LocalFile::OpenExisting(const char* path) {
  Close();
  std::optional<std::string> host = HostPath(path);
  if (!host) return false;
  ce::UniqueFd fd(open(host->c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

bool LocalFile::CreateAlways(const char* path) {
  Close();
  std::optional<std::string> host = HostPath(path);
  if (!host) return false;
  ce::UniqueFd fd(open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return false;
  struct stat st;
  // A read-only target stays as it is: the terminal refuses to replace it.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
      ftruncate(fd.get(), 0) != 0) {
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

bool LocalFile::CreateReplacement(const char* path) {
  Close();
  DropReplacement();
  std::optional<std::string> host = HostPath(path);
  if (!host) return false;
  std::string target = *host;
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    // As CreateAlways: a read-only target stays as it is, only a regular file is replaced.
    if (!S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return false;
    // Through a symbolic link, as writing into the file would go.
    struct stat link;
    if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char* real = realpath(target.c_str(), nullptr);
      if (real == nullptr) return false;
      target = real;
      free(real);
    }
  }
  static std::atomic<unsigned> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = target + ".qdx-" + std::to_string(getpid()) + "-" +
                            std::to_string(serial.fetch_add(1));
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    fd_.reset(fd);
    if (exists) (void)fchmod(fd_.get(), st.st_mode & 07777);
    replacement_ = candidate;
    target_ = target;
    return true;
  }
  return false;
}

bool LocalFile::CommitReplacement() {
  if (replacement_.empty()) return false;
  // Closed first because a write error may surface only then, and in that case the target must not
  // be replaced.
  bool ok = Close() && rename(replacement_.c_str(), target_.c_str()) == 0;
  // The temporary name is gone after the rename, so the call below has nothing to unlink and just
  // resets the names.
  if (ok) replacement_.clear();
  DropReplacement();
  return ok;
}

void LocalFile::DropReplacement() {
  if (!replacement_.empty()) unlink(replacement_.c_str());
  replacement_.clear();
  target_.clear();
}

bool LocalFile::Size(uint64_t* size) {
  struct stat st;
  if (!fd_ || fstat(fd_.get(), &st) != 0) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool LocalFile::ReadExact(uint8_t* buffer, size_t count) {
  return ce::ReadExact(fd_.get(), {buffer, count}).done();
}

bool LocalFile::WriteAll(const uint8_t* data, size_t count) {
  return ce::WriteAll(fd_.get(), {data, count}).done();
}

bool LocalFile::Close() { return fd_.Close(); }

}  // namespace qdx
