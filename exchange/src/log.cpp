#include "log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace qdx {
namespace {

std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}

FILE* g_stream = nullptr;  // guarded by LogLock()

constexpr size_t kLineBufferSize = 1000;

}  // namespace

void LogMessage(const char* format, ...) {
  std::lock_guard<std::mutex> guard(LogLock());
  // A line nobody will read is not worth forming on every request.
  if (g_stream == nullptr) return;

  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char timeText[32];
  char dateText[32];
  std::snprintf(timeText, sizeof timeText, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min,
                parts.tm_sec);
  std::snprintf(dateText, sizeof dateText, "%02d.%02d.%d", parts.tm_mday, parts.tm_mon + 1,
                parts.tm_year + 1900);

  // Both buffers cut what does not fit, as snprintf does.
  char message[kLineBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // "\n%s %s %s" of date, time and message, cut to the second buffer.
  char line[kLineBufferSize];
  int head = std::snprintf(line, sizeof line, "\n%s %s ", dateText, timeText);
  size_t used = head > 0 ? static_cast<size_t>(head) : 0;
  size_t room = sizeof line - 1 - used;
  size_t length = std::strlen(message);
  if (length > room) length = room;
  std::memcpy(line + used, message, length);
  line[used + length] = '\0';

  if (g_stream != nullptr) {
    std::fputs(line, g_stream);
    std::fflush(g_stream);
  }
}

bool OpenLogStream(const char* path) {
  std::lock_guard<std::mutex> guard(LogLock());
  if (g_stream != nullptr) std::fclose(g_stream);
  g_stream = std::fopen(path, "ae");
  return g_stream != nullptr;
}

void OpenLogStreamFromEnvironment() {
  const char* path = std::getenv("QDX_LOG");
  if (path != nullptr && *path != '\0') OpenLogStream(path);
}

void CloseLogStream() {
  std::lock_guard<std::mutex> guard(LogLock());
  if (g_stream != nullptr) std::fclose(g_stream);
  g_stream = nullptr;
}

}  // namespace qdx
