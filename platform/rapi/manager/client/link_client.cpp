/*
 * Carries one request to the link manager over a Unix stream socket and turns the answer into
 * devices, a session or a verdict. ListDevices, OpenDeviceSession and TellLink each build a
 * tab-separated line and pass it to Exchange, which connects through ConnectManager, sends the
 * line and gathers the answer with a descriptor that came along. They then split the answer with
 * Fields and judge it by its first word. OpenDeviceSession alone keeps the request's connection,
 * and SessionEnded later reads from that connection why the session ended.
 */
#include "rapi/link_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "rapi/request_protocol.h"

namespace rapi::link {
namespace {

// Cuts at every tab and keeps empty pieces: "A\t\tB" gives three fields. The result has at least
// one field even for an empty line, so callers may read f[0] unchecked.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Waits for `events` on `fd` until the deadline or the cancel descriptor; 1 ready, 0 time out,
// -1 cancelled or failed.
int Wait(int fd, short events, int cancelFd, ce::Deadline deadline) {
  pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
  int n = ce::PollUntil(std::span<pollfd>(p, cancelFd >= 0 ? 2 : 1), deadline);
  if (n <= 0) return n;
  // Cancelling wins when both descriptors are ready. An error or hang-up on `fd` also counts as
  // ready, so the read or write that follows reports it.
  return cancelFd >= 0 && p[1].revents ? -1 : 1;
}

// `anyOwner`: root telling a user's manager of a link, which hands nothing back.
ce::UniqueFd ConnectManager(const std::string& path, ce::Deadline deadline, int cancelFd, std::string* why,
                            bool anyOwner = false) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path must be shorter than sun_path, so that the zeroed address keeps a terminating zero
  // after it.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *why = path.empty() ? "no manager socket: XDG_RUNTIME_DIR is not set" : "the socket path is too long: " + path;
    return {};
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  ce::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd || ce::RetryOnInterrupt([&] { return connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address); }) != 0) {
    if (!fd || errno != EAGAIN) {
      *why = ce::ErrnoText("no link manager at " + path, errno);
      return {};
    }
    if (int w = Wait(fd.get(), POLLOUT, cancelFd, deadline); w <= 0) {
      *why = w < 0 ? "cancelled" : "the link manager at " + path + " does not answer";
      return {};
    }
  }
  // The owner is checked before a byte of the request is sent. With `anyOwner` the credentials
  // must still be readable, only their user no longer matters.
  uid_t uid = 0;
  if (!PeerUser(fd.get(), &uid) || !(anyOwner || TrustedUser(uid))) {
    *why = "the socket " + path + " belongs to another user's program";
    return {};
  }
  return fd;
}

// One request and its whole answer, with the descriptor that came with it (if any). With `kept`,
// the answer is its first line and the connection is handed back open.
bool Exchange(const std::string& path, const std::string& line, ce::Deadline deadline, std::string* answer,
              ce::UniqueFd* passed, std::string* why, int cancelFd, bool anyOwner = false,
              ce::UniqueFd* kept = nullptr) {
  ce::UniqueFd fd = ConnectManager(path, deadline, cancelFd, why, anyOwner);
  if (!fd) return false;
  ce::IoResult sent = ce::WriteAll(fd.get(), line + "\n", ce::IoLimit::Until(deadline));
  if (!sent.done()) {
    *why = "the link manager did not take the request";
    return false;
  }
  char buffer[4096];
  // Room for four descriptors though one is wanted: extra ones are then received and closed below.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  for (;;) {
    if (int w = Wait(fd.get(), POLLIN, cancelFd, deadline); w <= 0) {
      *why = w < 0 ? "cancelled" : "the link manager did not answer in time";
      return false;
    }
    // A kept connection is read a byte at a time: what follows the first line (an ENDED sent
    // right behind it) is the watch's to read.
    iovec part{buffer, kept != nullptr ? 1 : sizeof buffer};
    // Built afresh for each read, because recvmsg overwrites the control length with what it
    // received.
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ce::RetryOnInterrupt([&] { return recvmsg(fd.get(), &message, MSG_CMSG_CLOEXEC); });
    // Readiness may be gone by the time of the read; the wait above still holds the deadline.
    if (n < 0 && errno == EAGAIN) continue;
    if (n < 0) {
      *why = ce::ErrnoText("reading the link manager's answer", errno);
      return false;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      // The payload without its header, in descriptors: 8 bytes of 4-byte ints are two.
      size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
        // Owned at once, so that each received descriptor is closed on every path that does not
        // hand it on.
        ce::UniqueFd owned(received);
        if (!*passed) *passed = std::move(owned);  // any further one is closed
      }
    }
    // End of stream counts as success whatever has come, even nothing; the callers judge whether
    // the answer is whole.
    if (n == 0) return true;
    answer->append(buffer, static_cast<size_t>(n));
    if (kept != nullptr && answer->find('\n') != std::string::npos) {
      *kept = std::move(fd);
      return true;
    }
    // Checked after the append, so the text may pass the limit by up to one buffer before it is
    // refused.
    if (answer->size() > request::kMaxAnswerBytes) {
      *why = "the link manager's answer is too long";
      return false;
    }
  }
}

}  // namespace

std::string DefaultManagerSocket() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  return std::string(dir) + "/" + request::kSocketName;
}

bool PeerUser(int fd, uid_t* uid) {
  // The kernel recorded these credentials when the connection was made; the peer cannot choose
  // them in what it sends.
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *uid = credentials.uid;
  return true;
}

bool TrustedUser(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Only the END line makes the list whole: a stream that stops earlier, or a malformed line, fails.
// Devices are appended to what `*devices` holds, and those read before a failure stay there.
bool ListDevices(const std::string& socketPath, ce::Deadline deadline, std::vector<ListedDevice>* devices,
                 std::string* why, int cancelFd) {
  std::string answer;
  ce::UniqueFd none;
  if (!Exchange(socketPath, request::kList, deadline, &answer, &none, why, cancelFd)) return false;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f = Fields(line);
    if (f[0] == request::kEnd) return true;
    if (f[0] == request::kError && f.size() == 2) {
      *why = f[1];
      return false;
    }
    if (f[0] != request::kDevice || f.size() != request::kDeviceFields) break;
    devices->push_back({f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]});
  }
  *why = "the link manager's list is cut short";
  return false;
}

bool OpenDeviceSession(const std::string& socketPath, const std::string& selector, ce::Deadline deadline,
                       ClientSession* session, std::string* why, int cancelFd) {
  // A tab would add a field to the request, and a line end would finish it early.
  if (selector.find_first_of("\t\n") != std::string::npos) {
    *why = "a device is not named with tabs or line ends";
    return false;
  }
  std::string line = request::kOpen;
  if (!selector.empty()) line += "\t" + selector;
  std::string answer;
  ce::UniqueFd passed;
  ce::UniqueFd watch;
  if (!Exchange(socketPath, line, deadline, &answer, &passed, why, cancelFd, false, &watch)) return false;
  // Drops the line end, which would otherwise stick to the last field, the address.
  answer = answer.substr(0, answer.find('\n'));
  std::vector<std::string> f = Fields(answer);
  if (f[0] == request::kError && f.size() == 2) {
    *why = f[1];
    return false;
  }
  if (f[0] != request::kSession || f.size() != 5 || !passed) {
    *why = "the link manager's answer is not a session";
    return false;
  }
  // Filled only after every check, so a failure leaves `*session` untouched; the descriptors
  // received are then closed on return.
  session->socket = std::move(passed);
  session->watch = std::move(watch);
  session->dialect = f[1];
  session->name = f[2];
  session->guid = f[3];
  session->address = f[4];
  return true;
}

std::string SessionEnded(int watch, ce::Deadline wait) {
  if (watch < 0) return {};
  std::string text;
  char buffer[512];
  // Stops asking for more at 512 bytes without a line end, so a peer that never ends its line
  // cannot grow the text.
  while (text.find('\n') == std::string::npos && text.size() < sizeof buffer) {
    // Running out of time drops a partly read line. Bytes read are consumed, so a later call does
    // not find the same reason again.
    if (Wait(watch, POLLIN, -1, wait) <= 0) return {};
    ssize_t n = ce::RetryOnInterrupt([&] { return recv(watch, buffer, sizeof buffer, MSG_DONTWAIT); });
    if (n < 0 && errno == EAGAIN) continue;
    // After a close or an error, what has come is still judged: an ENDED line lacking its line end
    // counts.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  std::vector<std::string> f = Fields(text.substr(0, text.find('\n')));
  return f[0] == request::kEnded && f.size() == 2 ? f[1] : std::string();
}

}  // namespace rapi::link

namespace rapi::link {

bool TellLink(const std::string& socketPath, const std::vector<std::string>& fields, ce::Deadline deadline,
              std::string* why) {
  std::string line = request::kLink;
  for (const std::string& field : fields) {
    if (field.find_first_of("\t\n") != std::string::npos) {
      *why = "a link is not told with tabs or line ends";
      return false;
    }
    line += "\t" + field;
  }
  std::string answer;
  ce::UniqueFd none;
  // Only a root caller skips the owner check; anyone else must still find a manager run by their
  // own user or root.
  if (!Exchange(socketPath, line, deadline, &answer, &none, why, -1, geteuid() == 0)) return false;
  std::vector<std::string> f = Fields(answer.substr(0, answer.find('\n')));
  if (f[0] == request::kOk) return true;
  *why = f[0] == request::kError && f.size() == 2 ? f[1] : "the link manager gave no answer to the link";
  return false;
}

}  // namespace rapi::link
