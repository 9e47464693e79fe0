/*
 * Opens the file once and makes every check on that open descriptor, so the file that was checked
 * is the one that is read. Kind, owner and mode are settled before any byte is read. The caller's
 * *password is written only at the end, so a refusal leaves it as it was.
 */
#include "password_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "ce/unique_fd.h"
#include "rapi/password_code.h"

namespace rapi::link {
namespace {
constexpr size_t kMaxFileBytes = 4096;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* why) {
  // Non-blocking: a FIFO in its place is refused below instead of waiting for a writer.
  ce::UniqueFd fd(ce::RetryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
  if (!fd) {
    *why = ce::ErrnoText("the password file " + path, errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "the password file " + path + " is not a regular file";
    return false;
  }
  if (st.st_uid != geteuid()) {
    *why = "the password file " + path + " belongs to another user";
    return false;
  }
  // 077 masks the group and other bits: 0640 leaves 040 and is refused, while 0600 and 0400 leave
  // 0 and pass.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    *why = "the password file " + path + " may be read or written by others (mode " + mode +
           "): make it 0600 or stricter";
    return false;
  }
  std::string text(kMaxFileBytes, '\0');
  ssize_t n = ce::RetryOnInterrupt([&] { return read(fd.get(), text.data(), text.size()); });
  if (n < 0) {
    *why = ce::ErrnoText("the password file " + path, errno);
    return false;
  }
  text.resize(static_cast<size_t>(n));
  // With no newline, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  // A file with CRLF line ends would otherwise leave the carriage return in the password.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.empty()) {
    *why = "the password file " + path + " holds no password on its first line";
    return false;
  }
  // A trial encoding with key 0, its result thrown away: an empty one means the text cannot be
  // encoded.
  if (EncodePassword(text, 0).empty()) {
    *why = "the password in " + path + " is not UTF-8 of at most " + std::to_string(kMaxPasswordChars) +
           " characters";
    return false;
  }
  *password = std::move(text);
  return true;
}

}  // namespace rapi::link
