/*
 * Runs the terminal as a device that plugs itself into a PC's link manager and stays plugged in
 * until told to stop. RunAsDevice builds a link from the options, hands it a callback that serves
 * each session socket, then watches the stop and unlock descriptors along with the link's status.
 * When a link ends, it builds a new one after a pause. One SessionServer outlives these links, so
 * session numbers and the count of live sessions carry over from link to link.
 */
#include "device_mode.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

#include "ce/deadline.h"
#include "rapi/wire/commands.h"
#include "rapi_session.h"

namespace rapi::terminal {
namespace {

// The pause before a session is served: true when it passed with the PC still there. A request
// sent meanwhile waits for it.
bool SitOutDelay(int fd, int delayMs) {
  if (delayMs <= 0) return true;
  pollfd p{fd, POLLRDHUP, 0};
  // Zero means the time ran out with no event. POLLRDHUP alone is asked for, so request bytes
  // arriving early don't cut the pause short, while a hangup or a poll failure gives false.
  return ce::PollUntil(p, ce::Deadline::After(std::chrono::milliseconds(delayMs))) == 0;
}

std::string Address(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

// Shared by the threads of all sessions, hence the atomic counters; the terminal it refers to must
// outlive it.
class SessionServer {
 public:
  SessionServer(Terminal& terminal, wire::Dialect dialect, bool delayFirst)
      : terminal_(terminal), dialect_(dialect), delayFirst_(delayFirst) {}

  // No exception leaves a session's thread: whatever goes wrong ends this session only.
  void operator()(ce::UniqueFd fd) noexcept {
    const uint32_t id = ++lastId_;
    const bool lines = terminal_.options().sessionLines;
    // Counted before the comparison, so two sessions arriving together cannot both take the last
    // place. A refused one gives its place back and its socket closes with `fd`, but its number
    // stays used.
    if (++live_ > static_cast<int>(kMaxConnections)) {
      --live_;
      // Said once until one ends: a PC that keeps asking does not flood the log.
      if (!full_.exchange(true))
        std::fprintf(stderr, "ce-terminal: %zu sessions: refusing more until one ends\n", kMaxConnections);
      return;
    }
    if (lines) std::fprintf(stderr, "ce-terminal: session %u opened\n", id);
    try {
      if (!delayFirst_ || SitOutDelay(fd.get(), terminal_.options().connectDelayMs))
        ServeRapiSession(terminal_, id, fd.get(), dialect_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ce-terminal: session %u failed: %s\n", id, e.what());
    } catch (...) {
      std::fprintf(stderr, "ce-terminal: session %u failed\n", id);
    }
    // Reached after a normal end, a PC that left during the delay, and an exception alike; a
    // refused session has returned before this.
    terminal_.EndSession(id);
    shutdown(fd.get(), SHUT_RDWR);
    fd.reset();
    --live_;
    // Cleared after the place is free, so the next refusal is logged again.
    full_ = false;
    if (lines) std::fprintf(stderr, "ce-terminal: session %u closed\n", id);
  }

 private:
  Terminal& terminal_;
  wire::Dialect dialect_;
  bool delayFirst_;
  std::atomic<uint32_t> lastId_{0};
  std::atomic<int> live_{0};
  std::atomic<bool> full_{false};
};

device::DeviceLinkOptions LinkOptions(const Terminal& terminal, const DeviceOptions& o) {
  device::DeviceLinkOptions l;
  l.style = o.style;
  l.manager = o.manager;
  l.source = o.source;
  l.lock = o.lock;
  l.password = o.password;
  l.sessionPort = o.sessionPort;
  // Without a configured guid one is derived from the name, so a device keeps its identity across
  // restarts.
  l.info.guid = *link::ParseGuid(o.guid.empty() ? GuidFromName(o.name) : o.guid);
  l.info.osMajor = o.osMajor;
  l.info.osMinor = o.osMinor;
  l.info.name = o.name;
  l.info.platforms = {o.platform};
  l.info.model = o.model;
  l.olderInfo.osMajor = static_cast<uint8_t>(o.osMajor);
  l.olderInfo.osMinor = static_cast<uint8_t>(o.osMinor);
  l.olderInfo.name = o.name;
  l.olderInfo.platform = o.platform;
  l.olderInfo.model = o.model;
  // WM5-style, the device itself is slow to open a session; the older style's sessions are
  // opened by the PC, so the pause comes before the first answer.
  if (o.style == device::LinkStyle::kWm5)
    l.sessionDelay = std::chrono::milliseconds(terminal.options().connectDelayMs);
  return l;
}

}  // namespace

std::string GuidFromName(const std::string& name) {
  link::Guid guid{};
  uint64_t h = 1469598103934665603ull;  // FNV-1a, twice over for 16 bytes
  for (size_t i = 0; i < guid.size(); ++i) {
    // The index is appended to the name and `h` runs on from byte to byte, so each guid byte comes
    // from a further pass: "PDA" hashes "PDA\0", then "PDA\1", and so on.
    for (char c : name + static_cast<char>(i)) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    guid[i] = static_cast<uint8_t>(h >> 24);
  }
  return link::FormatGuid(guid);
}

int RunAsDevice(Terminal& terminal, const DeviceOptions& options, int stopFd, int unlockFd) {
  const wire::Dialect dialect = options.style == device::LinkStyle::kOlder
                                    ? wire::Dialect::Rapi1
                                    : wire::DialectFor(options.osMajor, options.osMinor);
  // The callback holds its own reference, so the server lasts as long as any link that may still
  // call it.
  auto server = std::make_shared<SessionServer>(terminal, dialect, options.style == device::LinkStyle::kOlder);
  const std::string where = Address(options.manager);
  bool first = true;
  for (;;) {
    device::DeviceLink link(LinkOptions(terminal, options), [server](ce::UniqueFd fd) { (*server)(std::move(fd)); });
    std::string why;
    if (!link.Plug(&why)) {
      // Only a failure on the very first try ends the program; later ones are retried silently.
      if (first) {
        std::fprintf(stderr, "ce-terminal: cannot plug into the PC at %s: %s\n", where.c_str(), why.c_str());
        return 1;
      }
    } else {
      if (first) {
        std::printf("%s %s\n", options.name.c_str(), where.c_str());
        std::fflush(stdout);
      }
      std::fprintf(stderr, "ce-terminal: plugged into the PC at %s as \"%s\", %s\n", where.c_str(),
                   options.name.c_str(), dialect == wire::Dialect::Rapi2 ? "RAPI2" : "RAPI1");
      // Serves until stopped or until the PC ends the link.
      int shortages = 0;
      for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {unlockFd, POLLIN, 0}};
        // The link's end doesn't wake this poll, so the timeout makes the status be looked at
        // about five times a second.
        int n = ce::PollUntil(fds, ce::Deadline::After(std::chrono::milliseconds(200)));
        // Any event on the stop descriptor counts, a hangup included.
        if (n < 0 || fds[0].revents) return 0;
        if (fds[1].revents & POLLIN) {
          // One read takes up to 64 waiting bytes, so several quick unlock signals become one.
          char drained[64];
          (void)!read(unlockFd, drained, sizeof drained);
          std::fprintf(stderr, "ce-terminal: unlocked on the screen\n");
          link.UnlockOnScreen();
        }
        device::DeviceLinkStatus status = link.Status();
        // The count is compared with the last one reported: a jump from 0 to 3 gives one line, and
        // an unchanged count none.
        if (status.acceptShortages > shortages) {
          shortages = status.acceptShortages;
          std::fprintf(stderr, "ce-terminal: cannot accept a session: out of descriptors; trying again as they free up\n");
        }
        if (!status.ended.empty()) {
          std::fprintf(stderr, "ce-terminal: the link to the PC ended: %s; plugging in again\n", status.ended.c_str());
          break;
        }
      }
    }
    first = false;
    pollfd stop{stopFd, POLLIN, 0};
    // Spaces out the attempts by a second, yet a stop request ends the wait at once.
    if (ce::PollUntil(stop, ce::Deadline::After(std::chrono::seconds(1))) != 0) return 0;
  }
}

}  // namespace rapi::terminal
