#include "library_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ce/command_line.h"
#include "ce/errno_text.h"

namespace qdx::host {

LibraryLog::LibraryLog(bool echo) {
  const char* named = std::getenv("QDX_LOG");
  if (named != nullptr && *named != '\0') {
    // Made here if need be, so that it can be read back; the library appends to it.
    fd_.reset(open(named, O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  } else {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/qdx-host-log-XXXXXX";
    fd_.reset(mkostemp(path.data(), O_CLOEXEC));
    if (fd_) {
      privatePath_ = path;
      setenv("QDX_LOG", path.c_str(), 1);
    }
  }
  echo_ = echo;
  if (echo_) StartFollowing();
}

void LibraryLog::StartFollowing() {
  if (!fd_ || follower_.joinable()) return;
  struct stat st;
  if (fstat(fd_.get(), &st) == 0) followed_ = st.st_size;
  follower_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stopped_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stop_; })) {
      lock.unlock();
      Follow(false);
      lock.lock();
    }
  });
}

LibraryLog::~LibraryLog() {
  Watch(nullptr);
  if (follower_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    follower_.join();
    Follow(true);
  }
  fd_.reset();
  if (!privatePath_.empty()) unlink(privatePath_.c_str());
}

void LibraryLog::Watch(std::function<void(const std::string& message)> onMessage) {
  const bool watching = onMessage != nullptr;
  // What was logged while the watcher looked is its own, however soon it is stopped.
  if (!watching && follower_.joinable()) Follow(true);
  {
    std::lock_guard lock(following_);
    watcher_ = std::move(onMessage);
  }
  if (watching) StartFollowing();
}

std::string LibraryLog::ReadFrom(long long offset) const {
  std::string text;
  char buffer[4096];
  for (off_t at = offset;;) {
    ssize_t n = pread(fd_.get(), buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return text;
}

void LibraryLog::EachLineFrom(long long offset,
                              const std::function<void(std::string_view line)>& onLine) const {
  std::string carried;
  char buffer[16384];
  for (off_t at = offset;;) {
    ssize_t n = pread(fd_.get(), buffer, sizeof buffer, at);
    if (n <= 0) break;
    at += n;
    std::string_view piece(buffer, static_cast<size_t>(n));
    for (size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      if (carried.empty()) {
        onLine(piece.substr(0, end));
      } else {
        carried.append(piece.substr(0, end));
        onLine(carried);
        carried.clear();
      }
    }
    carried.append(piece);
  }
  onLine(carried);
}

namespace {

// "<date> <time> <message>" -> "<message>".
std::string_view MessageOf(std::string_view line) {
  size_t afterDate = line.find(' ');
  size_t afterTime = afterDate == std::string_view::npos ? std::string_view::npos : line.find(' ', afterDate + 1);
  return afterTime == std::string_view::npos ? line : line.substr(afterTime + 1);
}

}  // namespace

void LibraryLog::Follow(bool all) {
  std::lock_guard lock(following_);
  std::string text = ReadFrom(followed_);
  followed_ += static_cast<long long>(text.size());
  text = pending_ + text;
  // Each line is "\n<date> <time> <message>": a line is whole once the next one begins.
  size_t last = text.rfind('\n');
  std::string newest = last == std::string::npos ? text : text.substr(last + 1);
  bool settled = all || (!pending_.empty() && newest == pending_);
  std::string whole = last == std::string::npos ? "" : text.substr(0, last);
  if (settled && !newest.empty()) whole += "\n" + newest;
  pending_ = settled ? "" : newest;
  std::string out;
  std::vector<std::string> messages;
  // A progress bar may stand on the line: it is cleared and drawn again by its next update.
  const char* clear = isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
  for (size_t start = 0; start <= whole.size();) {
    size_t end = whole.find('\n', start);
    if (end == std::string::npos) end = whole.size();
    if (end > start) {
      const std::string line = whole.substr(start, end - start);
      if (echo_) out += clear + std::string("qdx_ce: ") + line + "\n";
      if (watcher_) messages.emplace_back(MessageOf(line));
    }
    start = end + 1;
  }
  if (!out.empty()) (void)!write(STDERR_FILENO, out.data(), out.size());
  // After the library's own lines, so that what the watcher says follows them.
  for (const std::string& message : messages) watcher_(message);
}

void LibraryLog::Mark() {
  struct stat st;
  if (fd_ && fstat(fd_.get(), &st) == 0) mark_ = st.st_size;
}

std::string LibraryLog::LastMessage() {
  if (!fd_) return "";
  if (follower_.joinable()) Follow(true);
  // Each line is "\n<date> <time> <message>"; the socket's closing follows every failure.
  std::string message;
  EachLineFrom(mark_, [&](std::string_view line) {
    std::string_view m = MessageOf(line);
    if (!m.empty() && m != "Close socket") message.assign(m);
  });
  if (size_t error = message.rfind("Error: "); error != std::string::npos) {
    std::string_view number = std::string_view(message).substr(error + 7);
    std::optional<long long> code = ce::cli::ParseDecimal(number, 1, INT_MAX);
    if (code) message += " (" + ce::ErrnoText(static_cast<int>(*code)) + ")";
  }
  return message;
}

std::vector<std::string> LibraryLog::MessagesSinceMark() {
  std::vector<std::string> messages;
  EachMessageSinceMark([&](std::string_view message) { messages.emplace_back(message); });
  return messages;
}

void LibraryLog::EachMessageSinceMark(const std::function<void(std::string_view message)>& take) {
  if (!fd_) return;
  if (follower_.joinable()) Follow(true);
  EachLineFrom(mark_, [&](std::string_view line) {
    size_t afterDate = line.find(' ');
    size_t afterTime = afterDate == std::string_view::npos ? std::string_view::npos : line.find(' ', afterDate + 1);
    if (afterTime != std::string_view::npos) take(line.substr(afterTime + 1));
  });
}

}  // namespace qdx::host
