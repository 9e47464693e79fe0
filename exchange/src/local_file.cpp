#include "local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "ce/code_page.h"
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
  return wide ? wide->size() : SIZE_MAX;
}

LocalFile::~LocalFile() { Close(); }

bool LocalFile::OpenExisting(const char* path) {
  Close();
  std::optional<std::string> host = HostPath(path);
  if (!host) return false;
  int fd = open(host->c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool LocalFile::CreateAlways(const char* path) {
  Close();
  std::optional<std::string> host = HostPath(path);
  if (!host) return false;
  int fd = open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  // A read-only target stays as it is: the terminal refuses to replace it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0 ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool LocalFile::Size(uint32_t* size) {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  *size = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
  return true;
}

bool LocalFile::ReadExact(uint8_t* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd_, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool LocalFile::WriteAll(const uint8_t* data, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, data + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool LocalFile::Close() {
  if (fd_ < 0) return true;
  bool ok = close(fd_) == 0;
  fd_ = -1;
  return ok;
}

}  // namespace qdx
