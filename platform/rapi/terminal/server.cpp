#include "server.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <list>
#include <system_error>
#include <thread>
#include <vector>

#include "accept_back_off.h"
#include "ce/deadline.h"
#include "ce/errno_text.h"
#include "ce/tcp_listener.h"
#include "rapi_socket_io.h"
#include "old_wire.h"
#include "terminal_limits.h"

namespace rapi::terminal {
namespace {

// The thread keeps a reference to its entry, so the entries live in a std::list, where they do not
// move. `done` is atomic because the thread sets it while the accept loop reads it.
struct Connection {
  ce::UniqueFd fd;
  uint32_t id = 0;
  std::thread thread;
  std::atomic<bool> done{false};
};

// The connect delay: true when it passed with the PC still waiting; false when the PC hung up
// or the server is stopping (which shuts the socket down).
bool SitOutDelay(int fd, int delayMs) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  return ce::PollUntil(p, ce::Deadline::After(std::chrono::milliseconds(delayMs))) == 0;
}

// A PC that sends no whole request within the idle time, or reads no answer, is let go: its
// slot and handles are for others.
void ServeFrames(Terminal& terminal, Connection& c) {
  std::vector<uint8_t> buffer(wire::kLengthSize + wire::kMaxFrame);  // made once per connection
  std::vector<uint8_t> answer(wire::kLengthSize + 256);
  const std::chrono::milliseconds idle = terminal.options().idleTimeout;
  for (;;) {
    long size = RecvFrame(c.fd.get(), buffer, ce::IoLimit::Within(idle));
    if (size < 1) break;
    wire::Reader in(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(size)));
    auto op = static_cast<wire::Op>(in.U8());
    size_t used = 0;
    std::span<uint8_t> body = std::span<uint8_t>(answer).subspan(wire::kLengthSize);
    if (op == wire::Op::Hello) {
      if (!SitOutDelay(c.fd.get(), terminal.options().connectDelayMs)) break;
      wire::Writer out(body);
      out.U32(0);
      out.U32(0);
      used = out.used();
    } else {
      used = ServeOldRequest(terminal, c.id, in, op, body);
    }
    if (!SendFrame(c.fd.get(), answer, used, ce::IoLimit::Within(idle))) break;
  }
}

// No exception leaves a connection's thread: whatever goes wrong ends this session only.
void ServeConnection(Terminal& terminal, Connection& c) noexcept {
  const bool lines = terminal.options().sessionLines;
  const uint32_t id = c.id;  // `c` may go once it is done
  if (lines) std::fprintf(stderr, "ce-terminal: session %u opened\n", id);
  try {
    ServeFrames(terminal, c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ce-terminal: session %u failed: %s\n", c.id, e.what());
  } catch (...) {
    std::fprintf(stderr, "ce-terminal: session %u failed\n", c.id);
  }
  terminal.EndSession(id);
  shutdown(c.fd.get(), SHUT_RDWR);  // the PC learns now; the descriptor goes when the thread is reaped
  c.done = true;  // its slot is free before anyone is told it closed
  if (lines) std::fprintf(stderr, "ce-terminal: session %u closed\n", id);
}

}  // namespace

ce::UniqueFd Listen(const std::string& endpoint, sockaddr_in* bound, std::string* error) {
  sockaddr_in address{};
  if (!ParseEndpoint(endpoint, &address)) {
    *error = "not an ADDR:PORT endpoint: " + endpoint;
    return {};
  }
  ce::TcpListener listener = ce::ListenTcp(address, 16);
  if (!listener.fd) {
    *error = ce::ErrnoText(endpoint, listener.error);
    return {};
  }
  *bound = listener.bound;
  return std::move(listener.fd);
}

void Serve(Terminal& terminal, int listener, int stopFd, ce::PeerAllowList& allowed) {
  std::list<Connection> connections;
  uint32_t nextId = 0;
  auto reap = [&] {
    for (auto it = connections.begin(); it != connections.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      it->thread.join();
      it = connections.erase(it);
    }
  };
  AcceptBackOff backOff;
  bool full = false;
  for (;;) {
    // Finished sessions are reaped at least once a second.
    pollfd fds[2] = {{listener, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int n = ce::PollUntil(fds, ce::Deadline::After(std::chrono::seconds(1)));
    if (n < 0 || fds[1].revents) break;
    reap();
    if (n == 0 || !(fds[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (int error = errno; fd < 0 && AcceptBackOff::Shortage(error)) {
      bool first = false;
      std::chrono::milliseconds wait = backOff.Next(&first);
      if (first) {
        std::fprintf(stderr, "ce-terminal: %s; trying again as they free up\n",
                     ce::ErrnoText("cannot accept a connection", error).c_str());
      }
      pollfd stop{stopFd, POLLIN, 0};
      if (ce::PollUntil(stop, ce::Deadline::After(wait)) != 0) break;
      continue;
    }
    if (fd < 0) continue;
    backOff.Succeeded();
    if (!allowed.Admit(fd, reinterpret_cast<sockaddr*>(&peer))) continue;
    if (connections.size() >= kMaxConnections) {
      // Closed at once: the PC learns now, instead of at its time-out.
      close(fd);
      if (!full) std::fprintf(stderr, "ce-terminal: %zu connections: refusing more until one ends\n", kMaxConnections);
      full = true;
      continue;
    }
    full = false;
    // The PC sends writes ahead of their answers; each answer must leave at once, not wait
    // for the acknowledgement of the one before.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Connection& c = connections.emplace_back();
    c.fd.reset(fd);
    c.id = ++nextId;
    try {
      c.thread = std::thread(ServeConnection, std::ref(terminal), std::ref(c));
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "ce-terminal: session %u refused: %s\n", c.id, e.what());
      connections.pop_back();
    }
  }
  for (Connection& c : connections) shutdown(c.fd.get(), SHUT_RDWR);
  for (Connection& c : connections) c.thread.join();
}

}  // namespace rapi::terminal
