#include "refused_peer_notice.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace qdx::host {
namespace {

// The wall-clock time `milliseconds` from now: "14:05:09", with the date in front when it is a
// day or more away.
std::string ClockTimeIn(uint32_t milliseconds) {
  const std::time_t when = std::chrono::system_clock::to_time_t(
      std::chrono::system_clock::now() + std::chrono::milliseconds(milliseconds));
  std::tm parts{};
  localtime_r(&when, &parts);
  char text[32];
  const char* format = milliseconds >= 24u * 3600 * 1000 ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S";
  std::strftime(text, sizeof text, format, &parts);
  return text;
}

}  // namespace

RefusedPeerNotice::RefusedPeerNotice(LibraryLog& log, std::string peer, uint32_t timeoutMs) : log_(log) {
  // The library's line for a refused attempt, which it logs once for a run of them: refused, or
  // (infrared) a device in range that does not offer the service yet.
  const std::string failed = "Connecting to the server failed. Error: ";
  const std::string refused[] = {failed + std::to_string(ECONNREFUSED), failed + std::to_string(ENOENT)};
  std::string line = "qdx-host: " + peer + " refused the connection; trying again until " +
                     ClockTimeIn(timeoutMs) + " (Ctrl+C to stop)\n";
  log_.Watch([refused, line, said = false](const std::string& message) mutable {
    if (said || (message != refused[0] && message != refused[1])) return;
    said = true;
    (void)!write(STDERR_FILENO, line.data(), line.size());
  });
}

RefusedPeerNotice::~RefusedPeerNotice() { log_.Watch(nullptr); }

}  // namespace qdx::host
