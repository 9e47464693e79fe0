#include "serve_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ce/command_line.h"
#include "ce/code_page.h"
#include "ce/errno_text.h"
#include "ce/infrared_medium.h"
#include "ce/terminal_path.h"
#include "ce/serial_port.h"
#include "library_binder.h"
#include "library_log.h"
#include "qdx_ce.h"
#include "refused_peer_notice.h"
#include "value_store.h"

namespace qdx::host {
namespace {

// That is 50 minutes. It only fills in the timeout message below and is not handed to the library.
constexpr uint32_t kLibraryTimeoutMs = 3000000;  // SetConnectTimeout's default

std::string PortName(const ServeLink& link) { return "COM" + std::to_string(link.port); }

// Where the answering side meets its peer, as the messages name it.
std::string Where(const ServeLink& link) {
  switch (link.kind) {
    case ServeLink::Kind::kTcp:
      return "at " + link.address + ":" + std::to_string(link.port);
    case ServeLink::Kind::kSerial:
      return "on " + PortName(link) + " (" + ce::SerialDevicePath(PortName(link)) + ")";
    case ServeLink::Kind::kInfrared:
      return "in infrared range under " + ce::InfraredMediumFolder().string();
  }
  return "";
}

// A missing device is told now, with its cause; the library would only say "not open".
bool SerialDeviceThere(const ServeLink& link) {
  const std::string device = ce::SerialDevicePath(PortName(link));
  struct stat st;
  // This proves only that the path exists; a device that cannot be opened still passes and fails
  // later in the library.
  if (stat(device.c_str(), &st) == 0) return true;
  std::fprintf(stderr, "qdx-host: %s: %s: %s\n", PortName(link).c_str(), device.c_str(),
               std::strerror(errno));
  return false;
}

// The files a connection created and opened but never closed, from the library's own
// log lines ("%08X = CreateFile(%s)", "%08X = OpenFile(%s)", "%08X = CloseFile(%08X)",
// "%08X = DeleteFile(%s)"): a copy the link left in the middle. Terminal paths, in the
// terminal's code page.
// Fed one message at a time, so that a long connection's log is never held whole.
class UnfinishedFiles {
 public:
  void Take(std::string_view m) {
    std::string value, argument;
    if (Call(m, "CreateFile", &value, &argument) && value != "FFFFFFFF") {
      created_.insert(argument);
    } else if (Call(m, "OpenFile", &value, &argument) && value != "FFFFFFFF" && created_.count(argument) != 0) {
      open_[value] = argument;
    } else if (Call(m, "CloseFile", &value, &argument) && value == "00000001" && open_.count(argument) != 0) {
      created_.erase(open_[argument]);
      open_.erase(argument);
    } else if (Call(m, "DeleteFile", &value, &argument) && value == "00000001") {
      created_.erase(argument);
    }
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> unfinished;
    for (const auto& [handle, path] : open_) {
      if (created_.count(path) != 0) unfinished.push_back(path);
    }
    return unfinished;
  }

 private:
  static bool Call(std::string_view m, const char* name, std::string* value, std::string* argument) {
    const std::string infix = std::string(" = ") + name + "(";
    if (m.size() < 8 + infix.size() + 1 || m.compare(8, infix.size(), infix) != 0 || m.back() != ')') return false;
    *value = m.substr(0, 8);
    *argument = m.substr(8 + infix.size(), m.size() - 9 - infix.size());
    return true;
  }

  std::set<std::string> created_;
  std::map<std::string, std::string> open_;  // handle text -> path
};

// The library's lines for a connection that ended without "Disconnect", and what they mean.
struct LostLink {
  const char* line;
  const char* where;
};
constexpr LostLink kLostLinks[] = {
    {"ServeConnection: the link ended between requests without Disconnect", "between requests"},
    {"ServeConnection: the link ended inside a request", "inside a request"},
};

// Removes them, each said on standard error; false when there was any.
bool RemoveUnfinishedFiles(const UnfinishedFiles& files) {
  const std::vector<std::string> unfinished = files.Paths();
  for (const std::string& ansi : unfinished) {
    const std::string path = ce::AnsiToUtf8(ansi).value_or(ansi);
    const std::string host = ce::MapTerminalPath(path);
    const bool removed = unlink(host.c_str()) == 0 || errno == ENOENT;
    std::fprintf(stderr, "qdx-host: the link ended before %s was whole: %s\n", path.c_str(),
                 removed ? "removed it" : ce::ErrnoText("could not remove " + host, errno).c_str());
  }
  return unfinished.empty();
}

}  // namespace

bool ParseSerialPort(const std::string& text, ServeLink* link) {
  // Exactly one digit from 1 to 9 is accepted. "COM0" and "COM10" fall through and, having no
  // slash, are refused below with *link untouched.
  if (text.size() == 4 && text.compare(0, 3, "COM") == 0 && text[3] >= '1' && text[3] <= '9') {
    link->port = static_cast<uint32_t>(text[3] - '0');
    link->device.clear();
    return true;
  }
  if (text.find('/') == std::string::npos) return false;
  link->port = 1;
  link->device = text;
  return true;
}

int ServeOnLink(const ServeLink& link) {
  if (!ce::cli::TakeRootOption("qdx-host", link.root)) return 1;
  if (link.kind == ServeLink::Kind::kSerial) {
    if (!link.device.empty()) setenv("CE_COM1", link.device.c_str(), 1);
    if (!SerialDeviceThere(link)) return 1;
  }

  LibraryLog log(link.verbose);
  LibraryBinder lib(link.library, LibraryBinder::BuildCopyUnless(link.libraryGiven));
  if (!lib.loaded()) return 1;
  decltype(&QdxSetFutureFunction) setFuture;
  decltype(&SetPortNum) setPortNum;
  decltype(&SetNetAddress) setNetAddress;
  decltype(&SetConnectTimeout) setConnectTimeout;
  decltype(&ServerQDX) serverQdx;
  if (!lib.Bind("QdxSetFutureFunction", &setFuture) || !lib.Bind("SetPortNum", &setPortNum) ||
      !lib.Bind("SetNetAddress", &setNetAddress) ||
      !lib.Bind("SetConnectTimeout", &setConnectTimeout) || !lib.Bind("ServerQDX", &serverQdx)) {
    return 1;
  }

  setFuture(QDX_FUTURE_GET, &GetValue);
  setFuture(QDX_FUTURE_SET, &SetValue);
  bool selected = false;
  switch (link.kind) {
    case ServeLink::Kind::kTcp:
      selected = setPortNum(QDX_TRANSPORT_TCP, link.port) == 1 &&
                 setNetAddress(link.address.c_str()) == 1;
      break;
    case ServeLink::Kind::kSerial:
      selected = setPortNum(QDX_TRANSPORT_SERIAL, link.port) == 1;
      break;
    case ServeLink::Kind::kInfrared:
      selected = setPortNum(QDX_TRANSPORT_INFRARED, 1) == 1;
      break;
  }
  if (!selected) {
    std::fprintf(stderr, "qdx-host: the library refused the link %s\n", Where(link).c_str());
    return 1;
  }
  if (link.haveTimeout) setConnectTimeout(link.timeoutMs);
  const uint32_t timeoutMs = link.haveTimeout ? link.timeoutMs : kLibraryTimeoutMs;

  std::fprintf(stderr, "qdx-host: waiting for the PC peer %s ... (Ctrl+C to stop)\n", Where(link).c_str());
  log.Mark();
  std::optional<RefusedPeerNotice> refused;
  if (link.kind != ServeLink::Kind::kSerial) refused.emplace(log, "the PC peer " + Where(link), timeoutMs);
  int32_t served = serverQdx();
  refused.reset();
  std::string cause = served == 1 ? "" : log.LastMessage();
  // A port that opened and then heard nothing: the library's last word is its opening.
  if (link.kind == ServeLink::Kind::kSerial && cause.rfind("Open COM", 0) == 0) {
    cause = "the peer sent nothing within " + std::to_string(timeoutMs) + " ms";
  }
  if (served != 1) {
    const std::string where = link.kind == ServeLink::Kind::kTcp
                                  ? "to " + link.address + ":" + std::to_string(link.port)
                                  : Where(link);
    std::fprintf(stderr, "qdx-host: no connection %s was made%s%s\n", where.c_str(),
                 cause.empty() ? "" : ": ", cause.c_str());
    return 1;
  }
  return ConnectionOutcome(log, "the PC peer " + Where(link));
}

int ConnectionOutcome(LibraryLog& log, const std::string& peer) {
  UnfinishedFiles files;
  const LostLink* ended = nullptr;
  log.EachMessageSinceMark([&](std::string_view m) {
    files.Take(m);
    for (const LostLink& lost : kLostLinks) {
      if (m == lost.line) ended = &lost;
    }
  });
  if (!RemoveUnfinishedFiles(files)) return 1;
  if (ended == nullptr) return 0;
  std::fprintf(stderr, "qdx-host: the link to %s ended %s without \"Disconnect\"\n", peer.c_str(), ended->where);
  return 1;
}

}  // namespace qdx::host
