/*
 * Reads the registry's text file whole and replaces it whole. Load checks the opened descriptor,
 * not the path, so the file it judges is the one it reads. Save fills a file beside the old one
 * and renames it over the old one.
 */
#include "registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/unique_fd.h"

namespace rapi::terminal {

bool RegistryFile::Load(std::string* text, std::string* error) const {
  text->clear();
  // Not blocking: a FIFO put in its place must not hold the start.
  ce::UniqueFd fd(ce::RetryOnInterrupt([&] { return open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
  // No file yet is a good start with empty text; other failures to open are reported.
  if (!fd && errno == ENOENT) return true;
  if (!fd) {
    *error = ce::ErrnoText(path_, errno);
    return false;
  }
  struct stat st{};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path_ + " is not a regular file";
    return false;
  }
  char chunk[8192];
  for (;;) {
    ssize_t n = ce::RetryOnInterrupt([&] { return read(fd.get(), chunk, sizeof chunk); });
    if (n == 0) return true;
    if (n < 0) {
      *error = ce::ErrnoText(path_, errno);
      return false;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
}

bool RegistryFile::Save(std::string_view text) {
  const std::string temp = path_ + ".new";
  ce::UniqueFd fd(ce::RetryOnInterrupt(
      [&] { return open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644); }));
  // The flush must come before the rename, or a crash could leave the new name on text that never
  // reached the disk.
  bool whole = fd && ce::WriteAll(fd.get(), text).done() && fsync(fd.get()) == 0;
  fd.reset();
  if (whole && rename(temp.c_str(), path_.c_str()) == 0) return true;
  unlink(temp.c_str());
  return false;
}

}  // namespace rapi::terminal
