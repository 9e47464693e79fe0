#include "folder_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "ce/descriptor_io.h"
#include "ce/unique_fd.h"

namespace installer {
namespace {

// A new file in the folder under a name of its own: O_EXCL never follows a link either.
ce::UniqueFd CreateBeside(int folderFd, mode_t mode, std::string* name) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, ".orvel-%08x.part", static_cast<unsigned>(random()));
    ce::UniqueFd fd(openat(folderFd, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) {
      *name = candidate;
      return fd;
    }
  }
  return ce::UniqueFd();
}

}  // namespace

bool CopyFileIntoFolder(const std::filesystem::path& source, int folderFd, const std::string& name,
                        std::span<uint8_t> buffer) {
  ce::UniqueFd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!in || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string partName;
  ce::UniqueFd out = CreateBeside(folderFd, st.st_mode & 0777, &partName);
  if (!out) return false;
  bool whole = true;
  for (;;) {
    ssize_t got = ce::RetryOnInterrupt([&] { return read(in.get(), buffer.data(), buffer.size()); });
    if (got < 0) whole = false;
    if (got <= 0) break;
    if (!ce::WriteAll(out.get(), buffer.first(static_cast<size_t>(got))).done()) {
      whole = false;
      break;
    }
  }
  // A full drive may be told only by the close (never retried: the number is freed anyway).
  whole = close(out.release()) == 0 && whole;
  // rename() replaces a link under the name itself, not what it points at.
  if (whole && renameat(folderFd, partName.c_str(), folderFd, name.c_str()) == 0) return true;
  unlinkat(folderFd, partName.c_str(), 0);
  return false;
}

}  // namespace installer
