#include "library_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qdx::host {

LibraryLog::LibraryLog() {
  const char* named = std::getenv("QDX_LOG");
  if (named != nullptr && *named != '\0') {
    // Made here if need be, so that it can be read back; the library appends to it.
    fd_ = open(named, O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    return;
  }
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/qdx-host-log-XXXXXX";
  fd_ = mkostemp(path.data(), O_CLOEXEC);
  if (fd_ < 0) return;
  privatePath_ = path;
  setenv("QDX_LOG", path.c_str(), 1);
}

LibraryLog::~LibraryLog() {
  if (fd_ >= 0) close(fd_);
  if (!privatePath_.empty()) unlink(privatePath_.c_str());
}

void LibraryLog::Mark() {
  struct stat st;
  if (fd_ >= 0 && fstat(fd_, &st) == 0) mark_ = st.st_size;
}

std::string LibraryLog::LastMessage() const {
  if (fd_ < 0) return "";
  std::string text;
  char buffer[4096];
  for (off_t at = mark_;;) {
    ssize_t n = pread(fd_, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  // Each line is "\n<date> <time> <message>"; the socket's closing follows every failure.
  std::string message;
  for (size_t end = text.size(); end > 0 && (message.empty() || message == "Close socket");) {
    size_t start = text.rfind('\n', end - 1);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1,
                                   end - (start == std::string::npos ? 0 : start + 1));
    end = start == std::string::npos ? 0 : start;
    size_t afterDate = line.find(' ');
    size_t afterTime = afterDate == std::string::npos ? std::string::npos : line.find(' ', afterDate + 1);
    message = afterTime == std::string::npos ? line : line.substr(afterTime + 1);
  }
  if (message == "Close socket") return "";
  if (size_t error = message.rfind("Error: "); error != std::string::npos) {
    char* rest = nullptr;
    long code = std::strtol(message.c_str() + error + 7, &rest, 10);
    if (code > 0 && *rest == '\0') message += std::string(" (") + std::strerror(static_cast<int>(code)) + ")";
  }
  return message;
}

}  // namespace qdx::host
