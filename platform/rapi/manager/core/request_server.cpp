/*
 * Answers programs on the Unix socket, one request line for each connection. ListenUnix claims the
 * path; ServeRequest checks which user is at the other end before reading anything, splits the
 * line at its first tab and goes by the command. Answers are lines of tab-separated fields, and
 * the socket of an opened session travels in the same message as its line. ServeRequest owns the
 * client descriptor, so the connection lasts no longer than that call.
 */
#include "request_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "ce/descriptor_io.h"
#include "ce/errno_text.h"
#include "rapi/link_client.h"
#include "plugged_link.h"
#include "rapi/request_protocol.h"
#include "session_open.h"
#include "session_watch.h"

namespace rapi::link {
namespace {

std::string UtcText(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  // gmtime_r fills a local struct, where gmtime would share one between threads; it gives UTC,
  // which makes the literal Z in the format true.
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// Readers find the fields by position, so a device without a GUID gets "-" instead of a gap. The
// address is cut at its colon to drop the port.
std::string DeviceLine(const LinkedDevice& d) {
  const DeviceFacts& f = d.facts;
  std::string line = request::kDevice;
  for (const std::string& field :
       {f.name, f.model, f.platform, std::to_string(f.osMajor) + "." + std::to_string(f.osMinor),
        std::string(DialectName(f.dialect())), AddressText(f.address).substr(0, AddressText(f.address).find(':')),
        UtcText(f.since), f.guid ? FormatGuid(*f.guid) : std::string("-"), PrintableText(StateText(d))}) {
    line += "\t" + field;
  }
  return line + "\n";
}

// The request line, without its end; empty when none came whole in time.
std::string ReadRequestLine(int fd, ce::Deadline deadline) {
  std::string line;
  char buffer[256];
  // The size is tested before each read, so a line may run past the limit by up to one buffer, 256
  // bytes, before it is given up.
  while (line.size() <= request::kMaxRequestBytes) {
    pollfd p{fd, POLLIN, 0};
    if (ce::PollUntil(p, deadline) <= 0) return {};
    ssize_t n = ce::RetryOnInterrupt([&] { return recv(fd, buffer, sizeof buffer, MSG_DONTWAIT); });
    // poll may report data that recv then does not find; the wait resumes under the same deadline.
    if (n < 0 && errno == EAGAIN) continue;
    // A peer that closes before its newline has sent no request, and the part that came is
    // dropped.
    if (n <= 0) return {};
    line.append(buffer, static_cast<size_t>(n));
    if (size_t end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
  }
  return {};
}

// The answer and, with it, `passed` (when valid) as one message.
bool SendWithDescriptor(int fd, const std::string& text, int passed, ce::Deadline deadline) {
  iovec part{const_cast<char*>(text.data()), text.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // A plain char array need not be aligned for a cmsghdr, hence alignas. CMSG_SPACE counts the
  // padding after the data; CMSG_LEN below does not.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (passed >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    // The receiver gets a descriptor of its own for the same socket; `passed` stays open here and
    // is still the caller's to close.
    std::memcpy(CMSG_DATA(c), &passed, sizeof passed);
  }
  pollfd p{fd, POLLOUT, 0};
  if (ce::PollUntil(p, deadline) <= 0) return false;
  ssize_t n = ce::RetryOnInterrupt([&] { return sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT); });
  if (n < 0) return false;
  // The descriptor went with the first byte; what is left of the line follows plainly.
  return static_cast<size_t>(n) == text.size() ||
         ce::WriteAll(fd, std::string_view(text).substr(static_cast<size_t>(n)), ce::IoLimit::Until(deadline)).done();
}

std::string ErrorLine(const std::string& why) { return std::string(request::kError) + "\t" + PrintableText(why) + "\n"; }

// Empty fields are kept: "a", two tabs and "b" give three fields. Empty text gives one empty
// field, so the result always has a first element.
std::vector<std::string> TabFields(const std::string& text) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    size_t end = text.find('\t', start);
    // At the last field end is npos, and the huge count that results is cut by substr to what is
    // left.
    fields.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// LINK ADD and LINK REMOVE: root's alone, whoever the manager runs as.
std::string LinkAnswer(LinkContext& context, uid_t uid, const std::string& argument) {
  if (uid != 0) return ErrorLine("only root tells the manager of links");
  if (context.links == nullptr) return ErrorLine("this manager takes no links");
  std::vector<std::string> fields = TabFields(argument);
  const std::string verb = fields[0];
  // With the verb gone, an add request of five fields leaves the four that ParseLinkSpec demands.
  fields.erase(fields.begin());
  std::string why;
  if (verb == request::kLinkAdd) {
    LinkDescription linkInfo;
    // AddLink runs only on a link that parsed; whichever of the two failed has filled in why.
    if (!ParseLinkSpec(fields, &linkInfo, &why) || !context.links->AddLink(linkInfo, &why)) return ErrorLine(why);
    return std::string(request::kOk) + "\n";
  }
  if (verb == request::kLinkRemove && fields.size() == 1) {
    if (!context.links->RemoveLink(fields[0], "unplugged", &why)) return ErrorLine(why);
    return std::string(request::kOk) + "\n";
  }
  return ErrorLine("LINK takes ADD INTERFACE PC DEVICE KIND or REMOVE INTERFACE");
}

}  // namespace

ce::UniqueFd ListenUnix(const std::string& path, std::string* why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // >= keeps one byte of sun_path for the ending zero, which the zeroed struct already holds.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *why = path.empty() ? "no socket path: set XDG_RUNTIME_DIR or give --socket" : "the socket path is too long: " + path;
    return {};
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  ce::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      *why = path + " exists and is no socket";
      return {};
    }
    // A connection tells a socket in use from one left behind by a process that has gone.
    ce::UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      *why = "another link manager answers on " + path;
      return {};
    }
    // bind does not replace an existing path: it would fail with EADDRINUSE on the leftover.
    unlink(path.c_str());
  }
  // The mode is set between bind and listen. Connections are refused until listen, so none can
  // come in under the wider mode that bind may have given the path.
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      chmod(path.c_str(), 0600) != 0 || listen(fd.get(), 16) != 0) {
    *why = ce::ErrnoText("cannot listen on " + path, errno);
    return {};
  }
  return fd;
}

void ServeRequest(LinkContext& context, ce::UniqueFd client) {
  LiveGuard live(context.live, client.get());
  if (!live.added()) return;
  // One deadline covers both reading the request and sending a list or link answer, so a slow
  // client cannot stretch it by sending a byte at a time.
  const ce::Deadline deadline = ce::Deadline::After(context.options.requestTimeout);
  uid_t uid = 0;
  if (!PeerUser(client.get(), &uid) || !TrustedUser(uid)) {
    context.log.Line("refused a request from user " + std::to_string(uid) + ": only this user and root are answered");
    SendWithDescriptor(client.get(), ErrorLine("only the manager's own user and root may ask"), -1, deadline);
    return;
  }
  std::string line = ReadRequestLine(client.get(), deadline);
  std::string command = line.substr(0, line.find('\t'));
  // Without a tab, command is the whole line and the argument stays empty; the test also keeps
  // substr from starting past the end, which would throw.
  std::string argument = line.size() > command.size() ? line.substr(command.size() + 1) : std::string();
  if (command == request::kList && argument.empty()) {
    std::string answer;
    for (const auto& device : context.table.Snapshot()) answer += DeviceLine(*device);
    // The closing line is sent even when there are no devices, so an empty list differs from a
    // connection that broke.
    answer += std::string(request::kEnd) + "\n";
    ce::WriteAll(client.get(), answer, ce::IoLimit::Until(deadline));
    return;
  }
  if (command == request::kLink) {
    ce::WriteAll(client.get(), LinkAnswer(context, uid, argument), ce::IoLimit::Until(deadline));
    return;
  }
  if (command == request::kOpen) {
    OpenedSession session;
    std::string why;
    if (!OpenSession(context, argument, &session, &why)) {
      context.log.Line("no session for user " + std::to_string(uid) + ": " + why);
      SendWithDescriptor(client.get(), ErrorLine(why), -1, deadline);
      return;
    }
    const DeviceFacts& f = session.device->facts;
    std::string address = AddressText(f.address);
    std::string answer = std::string(request::kSession) + "\t" + DialectName(f.dialect()) + "\t" + f.name + "\t" +
                         (f.guid ? FormatGuid(*f.guid) : std::string("-")) + "\t" +
                         address.substr(0, address.find(':')) + "\n";
    // Opening a session may outlast the request's own deadline, by default 10 seconds against 5,
    // so this answer gets a fresh one.
    if (SendWithDescriptor(client.get(), answer, session.socket.get(), ce::Deadline::After(context.options.requestTimeout))) {
      context.log.Line("session on \"" + f.name + "\" handed to user " + std::to_string(uid));
      // Reached only when the whole answer went out; after a failed send the manager's descriptor
      // goes with `session` on return.
      WatchSession(context, client.get(), std::move(session.socket), session.device);
    }
    return;
  }
  SendWithDescriptor(client.get(), ErrorLine(line.empty() ? "no request in time" : "unknown request " + command), -1,
                     deadline);
}

}  // namespace rapi::link
