// rapi-link-manager: the PC's side of a Windows CE / Windows Mobile device's link. Devices
// connect to it; programs ask it for sessions on them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ce/command_line.h"
#include "ce/host_port.h"
#include "ce/option_reader.h"
#include "ce/peer_allow_list.h"
#include "rapi/link_client.h"
#include "link_manager.h"
#include "password_file.h"

namespace {

constexpr const char* kProgram = "rapi-link-manager";
constexpr const char* kUsage =
    "Usage: rapi-link-manager [--listen ADDR] [--port N] [--older-port N]\n"
    "                         [--device-session-port N] [--trigger ADDR[:PORT]]...\n"
    "                         [--socket PATH] [--password-file FILE] [--allow ADDR[/BITS]]...\n"
    "       rapi-link-manager --list [--socket PATH]\n"
    "       rapi-link-manager --add-link INTERFACE PC-ADDR DEVICE-ADDR rndis|ppp [--socket PATH]\n"
    "       rapi-link-manager --remove-link INTERFACE [--socket PATH]\n"
    "\n"
    "Waits for Windows CE and Windows Mobile devices on the PC's end of their link, keeps each\n"
    "one's control connection while it stays, and hands a Remote API session on a device to a\n"
    "program that asks on the Unix socket.\n"
    "\n"
    "  --listen ADDR        the PC's address on the link, dotted IPv4 (default 127.0.0.1; on a\n"
    "                       USB network link usually 169.254.2.2)\n"
    "  --port N             where WM5-style devices connect (default 990; 0 picks a free one)\n"
    "  --older-port N       where older devices connect (default 5679; 0 picks a free one)\n"
    "  --device-session-port N\n"
    "                       where an older device takes sessions (default 990)\n"
    "  --trigger ADDR[:PORT]\n"
    "                       send the device at ADDR the UDP byte 7f (\"connect to me\"; port\n"
    "                       5679 unless given) at the start and every 5 s while it has not come;\n"
    "                       repeatable\n"
    "  --socket PATH        where programs ask (default $RAPI_LINK_SOCKET, else\n"
    "                       $XDG_RUNTIME_DIR/orvel-rapi-link)\n"
    "  --password-file FILE the password of a password-locked device, on the first line of a\n"
    "                       file only you can read (mode 0600 or stricter); never logged\n"
    "  --allow ADDR[/BITS]  who may connect when listening beyond loopback: an IPv4 or IPv6\n"
    "                       address or network; repeatable; \"any\" lets everyone (with a warning)\n"
    "  --list               ask the running manager for its devices: one line each, tab-separated:\n"
    "                       name, model, platform, OS, dialect, address, since, GUID, state\n"
    "  --add-link INTERFACE PC-ADDR DEVICE-ADDR KIND\n"
    "                       (root) tell the running manager of a link plugged in: it listens on\n"
    "                       PC-ADDR bound to INTERFACE alone and wakes the device at DEVICE-ADDR;\n"
    "                       KIND is rndis (USB network) or ppp (an older device's serial line)\n"
    "  --remove-link INTERFACE\n"
    "                       (root) the link is gone: its devices are ended\n"
    "\n"
    "Prints \"ADDR:PORT ADDR:PORT SOCKET\" (the two ports it listens on and its socket) on\n"
    "standard output once it serves; every device that comes or goes is a line on standard\n"
    "error. Runs until SIGTERM or SIGINT. Exit codes: 0 stopped (--list: listed), 1 could not\n"
    "start (a port taken, a password file others can read), 64 wrong command line.\n";

// Written by OnStop and polled by Serve, which is how a signal reaches ordinary code. Both ends
// are -1 until Serve makes the pipe.
int stopPipe[2] = {-1, -1};
// Runs in signal context, where only async-signal-safe calls such as write are allowed, so it
// leaves the stopping and the logging to Serve.
void OnStop(int) {
  char byte = 1;
  (void)!write(stopPipe[1], &byte, 1);
}

int UsageError(const std::string& problem) { return ce::cli::UsageError(kProgram, problem); }

// Makes the parser for one port option. It returns the problem as text, empty when the value was
// taken, and stores through the pointer, so the target must outlive the reader that holds the
// parser.
std::function<std::string(const std::string&)> PortInto(uint16_t* port, std::string name) {
  return [port, name](const std::string& value) {
    // The range given here is what keeps the cast to uint16_t from cutting the number: 65536 is
    // refused and does not become 0.
    std::optional<long long> n = ce::cli::ParseDecimal(value, 0, 65535);
    if (!n) return name + " takes a port from 0 to 65535";
    *port = static_cast<uint16_t>(*n);
    return std::string();
  };
}

// Asks the running manager over its Unix socket and prints what it holds. A manager that cannot be
// asked within 10 seconds gives exit code 1, while an empty list prints nothing and gives 0.
int List(const std::string& socketPath) {
  std::vector<rapi::link::ListedDevice> devices;
  std::string why;
  if (!rapi::link::ListDevices(socketPath, ce::Deadline::After(std::chrono::seconds(10)), &devices, &why)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return 1;
  }
  for (const auto& d : devices) {
    // The order of these nine columns is promised by the usage text and read by scripts, so a
    // change here must be made there too.
    std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", d.name.c_str(), d.model.c_str(), d.platform.c_str(),
                d.os.c_str(), d.dialect.c_str(), d.address.c_str(), d.since.c_str(), d.guid.c_str(),
                d.state.c_str());
  }
  return 0;
}

// Sends one request, the verb first and the link's words after it, and turns the answer into an
// exit code: 0 when it succeeded, 1 with the reason on standard error.
int TellLink(const std::string& socketPath, const std::vector<std::string>& fields) {
  std::string why;
  if (!rapi::link::TellLink(socketPath, fields, ce::Deadline::After(std::chrono::seconds(10)), &why)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return 1;
  }
  return 0;
}

// What the command line says, before it is checked as a whole.
struct CommandLine {
  rapi::link::ManagerOptions options;
  // Kept as text until RefusedToServe parses it into options.listenAddress, so a bad address is
  // reported only when the manager is about to serve.
  std::string listen = "127.0.0.1";
  bool list = false, addLink = false, removeLink = false;
};

// Binds each option to the place its value goes. The reader keeps pointers and references into
// line and allowed, so both must still be alive when Read is called on it.
ce::cli::OptionReader OptionTable(CommandLine& line, ce::PeerAllowList& allowed) {
  rapi::link::ManagerOptions& options = line.options;
  // The link's words are let in among the options because the usage puts them before a trailing
  // --socket PATH.
  ce::cli::OptionReader reader({.ownWords = ce::cli::OwnWords::kAnywhere, .ownWordsName = "the link's words"});
  reader.Ending({"--help", "-h"})
      .Value({"--listen"}, &line.listen, "ADDR")
      .Value({"--port"}, PortInto(&options.controlPort, "--port"), "a port")
      .Value({"--older-port"}, PortInto(&options.olderControlPort, "--older-port"), "a port")
      .Value({"--device-session-port"}, PortInto(&options.olderSessionPort, "--device-session-port"), "a port")
      .Value({"--trigger"}, [&options](const std::string& value) {
        // The port may be left out, in which case kTriggerPort is filled in; a host name parses
        // here but is turned away by the IPv4 check below.
        std::optional<ce::HostPort> at = ce::ParseHostPort(value, {.defaultPort = rapi::link::kTriggerPort});
        sockaddr_in to{};
        if (!at || !ce::Ipv4Address(*at, &to)) return "--trigger takes ADDR[:PORT] with a dotted IPv4 address, not " + value;
        // Each --trigger adds one more address, so repeating the option wakes several devices.
        options.triggers.push_back(to);
        return std::string();
      }, "ADDR[:PORT]")
      .Value({"--socket"}, &options.socketPath, "a path")
      .Value({"--password-file"}, &options.passwordFile, "a file")
      .Value({"--allow"}, [&allowed](const std::string& value) {
        // A refused entry hands back the list's own reason, which becomes the usage error.
        std::string why;
        return allowed.Add(value, &why) ? std::string() : why;
      }, "ADDR[/BITS] or any")
      .Flag({"--list"}, &line.list)
      .Flag({"--add-link"}, &line.addLink)
      .Flag({"--remove-link"}, &line.removeLink);
  return reader;
}

// --add-link or --remove-link with the link's words, told to the running manager.
int TellOfLink(const CommandLine& line, const std::vector<std::string>& words) {
  // Must come before the count, which would otherwise treat the pair as --add-link and expect four
  // words.
  if (line.addLink && line.removeLink) return UsageError("--add-link or --remove-link, not both");
  if (words.size() != (line.addLink ? 4u : 1u)) {
    return UsageError(line.addLink ? "--add-link takes INTERFACE PC-ADDR DEVICE-ADDR KIND" : "--remove-link takes INTERFACE");
  }
  // The verb leads the request: "--add-link usb0 A B rndis" is sent as ADD, usb0, A, B, rndis, and
  // --remove-link as REMOVE and the interface.
  std::vector<std::string> fields = {line.addLink ? "ADD" : "REMOVE"};
  fields.insert(fields.end(), words.begin(), words.end());
  return TellLink(line.options.socketPath, fields);
}

// The exit code when the listening address, who may connect or the password file forbid
// serving; nothing when the manager may start.
std::optional<int> RefusedToServe(rapi::link::ManagerOptions& options, ce::PeerAllowList& allowed,
                                  const std::string& listen) {
  // inet_pton gives 1 only for a well-formed address, and writes it straight into the options that
  // Serve uses later.
  if (inet_pton(AF_INET, listen.c_str(), &options.listenAddress) != 1) {
    return UsageError("--listen takes a dotted IPv4 address, not " + listen);
  }
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = options.listenAddress;
  // The list is asked about the address itself, so --allow must have been read in full before this
  // point.
  if (!allowed.MayListenOn(reinterpret_cast<sockaddr*>(&at))) return ce::cli::kExitUsage;
  // The manager gets a pointer and not a copy. The list lives in main, which outlasts the manager
  // inside Serve. With no --allow the pointer is left as it was.
  if (!allowed.empty()) options.allowed = &allowed;
  if (!options.passwordFile.empty()) {
    std::string password, why;
    // Read only to find out at the start that the file cannot be used; the password itself is
    // dropped at the end of this block, and the manager is given just the path.
    if (!rapi::link::ReadPasswordFile(options.passwordFile, &password, &why)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
      return 1;
    }
  }
  return std::nullopt;
}

// Serves until SIGTERM or SIGINT; the exit code.
int Serve(const rapi::link::ManagerOptions& options) {
  // The pipe has to exist before the handlers are installed, since OnStop writes to it. A signal
  // that comes while the manager is still starting leaves its byte there, and the poll below
  // returns at once.
  if (pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Without this, writing to a peer that has just closed its connection would end the whole
  // process; ignored, the write fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  rapi::link::LinkManager manager(options);
  std::string why;
  // The ports are known only after Start, which is why the lines below ask the manager for them
  // and not the options: with --port 0 the option still says 0.
  if (!manager.Start(&why)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return 1;
  }
  char address[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &options.listenAddress, address, sizeof address);
  std::printf("%s:%u %s:%u %s\n", address, manager.controlPort(), address, manager.olderControlPort(),
              options.socketPath.c_str());
  // Standard output is fully buffered when it is a pipe, so a program waiting for this line would
  // not see it before the manager ended.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: devices connect to %s:%u (WM5-style) and %s:%u (older); programs ask on %s\n",
               kProgram, address, manager.controlPort(), address, manager.olderControlPort(),
               options.socketPath.c_str());
  pollfd stop{stopPipe[0], POLLIN, 0};
  // Zero or less means that nothing is readable yet, for example after an interrupted poll, so it
  // waits again. The byte is never taken out, as one stop is enough.
  while (ce::PollUntil(stop, ce::Deadline::Never()) <= 0) {
  }
  manager.Stop();
  std::fprintf(stderr, "%s: stopped\n", kProgram);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion(kProgram, argc, argv)) return 0;
  CommandLine line;
  // The same socket librapi asks on: $RAPI_LINK_SOCKET when set.
  const char* asked = std::getenv("RAPI_LINK_SOCKET");
  // A variable that is set but empty counts as unset. This is stored before the options are read,
  // so --socket replaces it.
  line.options.socketPath = asked != nullptr && *asked != '\0' ? std::string(asked) : rapi::link::DefaultManagerSocket();
  ce::PeerAllowList allowed(kProgram);
  ce::cli::OptionsRead read = OptionTable(line, allowed).Read(argc, argv);
  if (!read.problem.empty()) return UsageError(read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Only the two link commands take bare words; anywhere else a stray word is an error, so that a
  // mistyped option does not start a manager with other settings.
  if (!line.addLink && !line.removeLink && !read.words.empty()) return UsageError("unexpected " + read.words.front());
  // Checked after the options because --socket may have supplied the path that the environment
  // could not.
  if (line.options.socketPath.empty()) return UsageError("XDG_RUNTIME_DIR is not set: give --socket PATH");
  // The asking commands return before RefusedToServe, so neither the listening address nor the
  // password file is looked at for them.
  if (line.list) return List(line.options.socketPath);
  if (line.addLink || line.removeLink) return TellOfLink(line, read.words);
  if (std::optional<int> refused = RefusedToServe(line.options, allowed, line.listen)) return *refused;
  return Serve(line.options);
}
