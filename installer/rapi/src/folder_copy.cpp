#include "folder_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/unique_fd.h"

namespace installer {
namespace {

// A new file in the folder under a name of its own: O_EXCL never follows a link either.
ce::UniqueFd CreateBeside(int folderFd, mode_t mode, std::string* name) {
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char candidate[32];
    std::snprintf(candidate, sizeof candidate, ".orvel-%08x.part", random());
    ce::UniqueFd fd(openat(folderFd, candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) {
      *name = candidate;
      return fd;
    }
  }
  return ce::UniqueFd();
}

}  // namespace

FolderCopyResult CopyFileIntoFolder(const std::filesystem::path& source, int folderFd, const std::string& name,
                                    std::span<uint8_t> buffer, const FolderCopyHooks& hooks, std::string* cause,
                                    const std::filesystem::path& shownAs) {
  const std::string shown = "'" + shownAs.string() + "'";
  const std::string from = "'" + source.string() + "'";
  auto fail = [&](std::string text) {
    *cause = std::move(text);
    return FolderCopyResult::Failed;
  };
  ce::UniqueFd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return fail("cannot open " + from + " for reading: " + ce::ErrnoText(errno));
  struct stat st{};
  if (fstat(in.get(), &st) != 0) return fail("cannot stat " + from + ": " + ce::ErrnoText(errno));
  if (!S_ISREG(st.st_mode)) return fail("cannot copy " + from + ": not a regular file");
  std::string partName;
  ce::UniqueFd out = CreateBeside(folderFd, st.st_mode & 0777, &partName);
  if (!out) return fail("cannot create regular file " + shown + ": " + ce::ErrnoText(errno));
  FolderCopyResult result = FolderCopyResult::Whole;
  for (;;) {
    if (hooks.stop && hooks.stop()) {
      result = FolderCopyResult::Stopped;
      break;
    }
    ssize_t got = ce::RetryOnInterrupt([&] { return read(in.get(), buffer.data(), buffer.size()); });
    if (got < 0) result = fail("error reading " + from + ": " + ce::ErrnoText(errno));
    if (got <= 0) break;
    ce::IoResult wrote = ce::WriteAll(out.get(), buffer.first(static_cast<size_t>(got)));
    if (!wrote.done()) {
      result = fail("error writing " + shown + ": " + ce::ErrnoText(wrote.error != 0 ? wrote.error : EIO));
      break;
    }
    if (hooks.blockWritten) hooks.blockWritten(static_cast<size_t>(got));
  }
  // A full drive may be told only by the close (never retried: the number is freed anyway).
  if (!out.Close() && result == FolderCopyResult::Whole)
    result = fail("error writing " + shown + ": " + ce::ErrnoText(errno));
  // rename() replaces a link under the name itself, not what it points at.
  if (result == FolderCopyResult::Whole) {
    if (renameat(folderFd, partName.c_str(), folderFd, name.c_str()) == 0) return result;
    result = fail("cannot move the copy into place as " + shown + ": " + ce::ErrnoText(errno));
  }
  unlinkat(folderFd, partName.c_str(), 0);
  return result;
}

}  // namespace installer
