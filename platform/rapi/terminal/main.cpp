// ce-terminal: a simulated handheld terminal that the PC reaches through librapi.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include "ce/command_line.h"
#include "ce/errno_text.h"
#include "ce/host_port.h"
#include "ce/option_reader.h"
#include "rapi/device_info.h"
#include "device_mode.h"
#include "rapi/rapi.h"
#include "stop_signal.h"

namespace {

// Printed on standard output for --help and -h. The defaults and limits it quotes are set
// elsewhere: names and session port in DeviceOptions, ports 990 and 5679 and version 4.20 in
// SettleDevice, number ranges in OptionTable. A change to one of those needs the same change here.
constexpr const char* kUsage =
    "Usage: ce-terminal --root DIR [--manager ADDR[:PORT]] [--older] [--os MAJOR.MINOR]\n"
    "                   [--name NAME] [--model MODEL] [--platform NAME] [--guid GUID]\n"
    "                   [--lock none|screen|password] [--password TEXT] [--source ADDR]\n"
    "                   [--session-port N] [--connect-delay MS] [--idle-timeout MS]\n"
    "                   [--no-metrics] [--flash-read-only] [-v]\n"
    "\n"
    "A simulated terminal with DIR as its file system: plugged into the PC's link manager\n"
    "(rapi-link-manager) as a Windows CE / Windows Mobile device would be, it serves the Remote\n"
    "API on the real wire.\n"
    "\n"
    "  --manager ADDR[:PORT]\n"
    "                      the PC's link manager (default 127.0.0.1): where WM5-style devices\n"
    "                      connect (port 990 unless given), or with --older where older devices\n"
    "                      do (port 5679)\n"
    "  --older             connect as an older device (CE 3-4.x, Pocket PC 2003): the older\n"
    "                      handshake, pings, and sessions the PC opens on --session-port\n"
    "  --os MAJOR.MINOR    the OS version told (default 5.2, with --older 4.20); it sets the\n"
    "                      dialect: RAPI2 above 4 with a minor above 0 (WM5 5.1, WM6 5.2),\n"
    "                      RAPI1 otherwise (CE 5.0) and always with --older\n"
    "  --name NAME         the device name (default ce-terminal); --model (default CE-Terminal)\n"
    "                      and --platform (default PocketPC) likewise\n"
    "  --guid GUID         the device's GUID (default: one made from its name)\n"
    "  --lock none|screen|password\n"
    "                      none (default); screen: the user unlocks on the device, which is\n"
    "                      SIGUSR1 to this program; password: the PC must send --password\n"
    "  --source ADDR       the device's own address on the link (default 127.0.0.1)\n"
    "  --session-port N    with --older: where sessions are taken (default 990; 0 a free one)\n"
    "\n"
    "  --root DIR          the terminal's \"\\\", an existing folder; \"\\FlashDisk\" exists only if\n"
    "                      DIR/FlashDisk does\n"
    "  --connect-delay MS  a slow device: open (older: serve) each session only after MS\n"
    "                      milliseconds\n"
    "  --idle-timeout MS   close a session that sends no whole request in MS milliseconds\n"
    "                      (default 60000)\n"
    "  --no-metrics        answer every system metric with 0\n"
    "  --flash-read-only   \"\\FlashDisk\" refuses to be written\n"
    "  -v, --verbose       a line on standard error for each session opened and closed (a\n"
    "                      window that watches for the terminal keeps one session open);\n"
    "                      without it they are shown only when standard error is no terminal,\n"
    "                      and CE_TERMINAL_VERBOSE=1 or 0 shows or hides them\n"
    "\n"
    "The registry is kept in DIR/ce-terminal.registry, a regular file; each program the PC starts\n"
    "is recorded as one line of DIR/ce-terminal.processes (control characters and % as %XX).\n"
    "A file opened without sharing is refused to every other opener, and an open file is not\n"
    "deleted, until it is closed (error 32); a file whose owner write bit is clear is read-only:\n"
    "it is not written, emptied or deleted (error 5). Names match without regard to letter case.\n"
    "One session holds at most 50 handles (files, keys, searches, processes; then error 4), at\n"
    "most 16 sessions are served at once (one more is closed at once), and a session's handles\n"
    "end with it.\n"
    "Paths stay inside DIR: symbolic links that lead out of it are refused.\n"
    "Plugged in, it prints \"NAME ADDR:PORT\" on standard output; a link the PC ends is plugged\n"
    "in again once a second.\n"
    "Runs in the foreground until SIGTERM or SIGINT (Ctrl+C), then stops cleanly. Its start and\n"
    "stop, each program started and every failure are always told on standard error.\n"
    "Exit codes: 0 stopped, 1 failed, 64 wrong arguments.\n";

int UsageError(const std::string& text) { return ce::cli::UsageError("ce-terminal", text); }

// A signal handler gets no context argument, so the pipe has to live at file scope. Both ends are
// -1 until Serve makes the pipe; Serve installs the handler only after that, and hands the read
// end to RunAsDevice as its unlock descriptor.
int unlockPipe[2] = {-1, -1};
void OnUnlock(int) {
  // Only write is called, since it is async-signal-safe. The value of the byte carries nothing:
  // the pipe becoming readable is the message. The pipe is non-blocking, so with a full pipe the
  // byte is dropped instead of the handler hanging, and the pipe is readable then anyway.
  char byte = 1;
  (void)!write(unlockPipe[1], &byte, 1);
}

// Builds a checking callback for one text option. The callback returns the problem as text, or an
// empty string once the value is stored. It keeps the bare pointers, so both the target string and
// the option name must outlive the reader.
std::function<std::string(const std::string&)> TextInto(std::string* into, const char* option) {
  return [into, option](const std::string& value) {
    // The limit counts bytes, not letters: a UTF-8 name of 101 Cyrillic letters is 202 bytes and
    // is refused. Since an empty value is refused too, an empty password later means that none was
    // given.
    if (value.empty() || value.size() > 200 || value.find_first_of("\t\r\n") != std::string::npos)
      return std::string(option) + " takes a text of 1 to 200 bytes without tabs or line ends";
    *into = value;
    return std::string();
  };
}

// A decimal from `low` to `high`, handed to `keep`; `problem` when the value is none.
std::function<std::string(const std::string&)> DecimalInto(long long low, long long high, std::string problem,
                                                           std::function<void(long long)> keep) {
  // Everything is captured by copy because the callback runs long after DecimalInto has returned
  // and its parameters are gone. `keep` runs only for a number within the range, which is what
  // lets the callers narrow it to a port or an int without a check of their own.
  return [=](const std::string& value) {
    std::optional<long long> n = ce::cli::ParseDecimal(value, low, high);
    if (!n) return problem;
    keep(*n);
    return std::string();
  };
}

// What the command line says, before it is checked as a whole.
struct CommandLine {
  rapi::terminal::Options options;
  rapi::terminal::DeviceOptions device;
  // Kept as text until all options are read: the default port depends on --older, which may come
  // later on the command line.
  std::string managerAt = "127.0.0.1";
  bool older = false;
  // An empty `os` means the option was not given, so SettleDevice can leave the default version of
  // the link style in place.
  std::string os, lock = "none";
  bool verbose = false;
};

// The reader writes straight into `line` through pointers and reference captures, so `line` must
// stay where it is until Read has returned. Options that depend on each other are only stored
// here; SettleDevice judges them together.
ce::cli::OptionReader OptionTable(CommandLine& line) {
  rapi::terminal::Options& options = line.options;
  rapi::terminal::DeviceOptions& device = line.device;
  ce::cli::OptionReader reader({.unknown = ce::cli::UnknownWording::kArgument});
  // These two end the reading: main sees a non-empty `ending`, prints the usage text and exits
  // with 0, even when --root is missing.
  reader.Ending({"--help", "-h"})
      .Value({"--root"}, &options.root, "a folder")
      .Value({"--manager"}, &line.managerAt, "ADDR[:PORT]")
      .Flag({"--older"}, &line.older)
      .Value({"--os"}, &line.os, "MAJOR.MINOR")
      .Value({"--name"}, TextInto(&device.name, "--name"), "a name")
      .Value({"--model"}, TextInto(&device.model, "--model"), "a model")
      .Value({"--platform"}, TextInto(&device.platform, "--platform"), "a platform")
      .Value({"--guid"}, [&device](const std::string& value) {
        // Parsed only to check the form; the text is stored as typed.
        if (!rapi::link::ParseGuid(value)) return std::string("--guid takes xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx");
        device.guid = value;
        return std::string();
      }, "a GUID")
      .Value({"--lock"}, &line.lock, "none, screen or password")
      .Value({"--password"}, TextInto(&device.password, "--password"), "a password")
      .Value({"--source"}, [&device](const std::string& value) {
        // On success inet_pton has already stored the address in network byte order, so nothing is
        // left to assign. It returns 0 for text that is no address, hence the comparison with 1.
        if (inet_pton(AF_INET, value.c_str(), &device.source) != 1) return "--source takes a dotted IPv4 address, not " + value;
        return std::string();
      }, "ADDR")
      .Value({"--session-port"}, DecimalInto(0, 65535, "--session-port takes a port from 0 to 65535",
          [&device](long long n) { device.sessionPort = static_cast<uint16_t>(n); }), "a port")
      .Value({"--connect-delay"}, DecimalInto(0, 3600000, "--connect-delay needs milliseconds",
          [&options](long long ms) { options.connectDelayMs = static_cast<int>(ms); }), "milliseconds")
      .Value({"--idle-timeout"}, DecimalInto(1, 86400000, "--idle-timeout needs milliseconds, from 1",
          [&options](long long ms) { options.idleTimeout = std::chrono::milliseconds(ms); }), "milliseconds")
      .Flag({"--no-metrics"}, &options.noMetrics)
      .Flag({"-v", "--verbose"}, &line.verbose)
      .Flag({"--flash-read-only"}, &options.flashReadOnly);
  return reader;
}

// The device's link, version and lock as the options together give them; the usage problem,
// or empty.
std::string SettleDevice(const CommandLine& line, rapi::terminal::DeviceOptions* device) {
  const bool older = line.older;
  device->style = older ? rapi::device::LinkStyle::kOlder : rapi::device::LinkStyle::kWm5;
  std::optional<ce::HostPort> at = ce::ParseHostPort(line.managerAt, {.defaultPort = uint16_t(older ? 5679 : 990)});
  if (!at || !ce::Ipv4Address(*at, &device->manager))
    return "--manager takes ADDR[:PORT] with a dotted IPv4 address, not " + line.managerAt;
  // Set before --os is looked at, so that an explicit version wins: --older alone gives 4.20,
  // --older --os 3.0 gives 3.0.
  if (older) {
    device->osMajor = 4;
    device->osMinor = 20;
  }
  if (!line.os.empty()) {
    unsigned major = 0, minor = 0;
    char end = 0;
    // The extra %c catches trailing text. "5.2" fills two fields and passes, "5.2x" fills three
    // and "5" only one, so both are refused. A minus sign, which %u accepts, wraps to a huge
    // number and fails the limit of 255.
    if (std::sscanf(line.os.c_str(), "%u.%u%c", &major, &minor, &end) != 2 || major > 255 || minor > 255)
      return "--os takes MAJOR.MINOR, e.g. 5.2, not " + line.os;
    device->osMajor = major;
    device->osMinor = minor;
  }
  if (line.lock == "none") device->lock = rapi::device::DeviceLock::kNone;
  else if (line.lock == "screen") device->lock = rapi::device::DeviceLock::kUnlockOnDevice;
  else if (line.lock == "password") device->lock = rapi::device::DeviceLock::kPassword;
  else return "--lock takes none, screen or password, not " + line.lock;
  // Compares two truths, so it refuses both mismatches: a password lock without a password, and a
  // password given with any other lock.
  if ((device->lock == rapi::device::DeviceLock::kPassword) != !device->password.empty())
    return "--password goes with --lock password, and it with a password";
  if (older && device->lock == rapi::device::DeviceLock::kUnlockOnDevice)
    return "an older device has no unlock on its screen: --lock none or password";
  // Nothing on the session port asks who connects: it stays on loopback.
  if (older && ntohl(device->source.s_addr) >> 24 != 127)
    return "with --older, sessions are taken on loopback only: --source 127.x.x.x";
  return {};
}

// `*root` as an absolute folder path without a trailing slash; false (told) when it is no folder.
bool SettleRoot(std::string* root) {
  // With an error code passed in, is_directory does not throw; a path that is missing or cannot be
  // examined simply counts as no folder.
  std::error_code ec;
  if (!std::filesystem::is_directory(*root, ec)) {
    std::fprintf(stderr, "ce-terminal: %s is not a folder\n", root->c_str());
    return false;
  }
  *root = std::filesystem::absolute(*root, ec).lexically_normal().string();
  // Normalizing keeps a trailing slash: "/srv/ce/" stays as it is, and "." in /srv/ce becomes
  // "/srv/ce/". The size check keeps the root folder "/" from becoming empty.
  if (root->size() > 1 && root->back() == '/') root->pop_back();
  return true;
}

// Serves the root as a device until SIGTERM or SIGINT; the exit code.
int Serve(const rapi::terminal::Options& options, const rapi::terminal::DeviceOptions& device) {
  // Blocks until the device stops. The terminal is started first, so a root that cannot be served
  // fails before signals are touched; the pipe must exist before the SIGUSR1 handler that writes
  // to it.
  std::string error;
  rapi::terminal::Terminal terminal(options);
  if (!terminal.Start(&error)) {
    std::fprintf(stderr, "ce-terminal: %s\n", error.c_str());
    return 1;
  }
  rapi::terminal::StopSignal stop;
  if (!stop.Install() || pipe2(unlockPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "ce-terminal: %s\n", ce::ErrnoText("cannot catch signals", errno).c_str());
    return 1;
  }
  // Zeroed, so SA_RESTART is off: a blocking call that SIGUSR1 interrupts may return with EINTR.
  struct sigaction action {};
  action.sa_handler = OnUnlock;
  sigaction(SIGUSR1, &action, nullptr);
  // The PC may close a connection while an answer is being written. With SIGPIPE ignored that
  // write fails with EPIPE, instead of the signal ending the whole program.
  signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "ce-terminal: serving %s\n", options.root.c_str());
  // Returns 0 when stopped and 1 when the first plug failed, which main passes on as the exit
  // code.
  int rc = rapi::terminal::RunAsDevice(terminal, device, stop.fd(), unlockPipe[0]);
  std::fprintf(stderr, rc == 0 ? "ce-terminal: stopped\n" : "ce-terminal: could not start\n");
  return rc;
}

}  // namespace

// Checks run from the cheapest to the first with effects: the options one by one, the options
// together, the root folder, then Serve. Wrong arguments leave through UsageError, while a root
// that is no folder has been told by SettleRoot and gives 1.
int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("ce-terminal", argc, argv)) return 0;
  CommandLine line;
  ce::cli::OptionsRead read = OptionTable(line).Read(argc, argv);
  if (!read.problem.empty()) return UsageError(read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.options.root.empty()) return UsageError("--root is required");
  line.options.sessionLines = ce::cli::VerboseWanted(line.verbose, "CE_TERMINAL_VERBOSE");
  // Every argument is checked before anything is made in the root.
  if (std::string problem = SettleDevice(line, &line.device); !problem.empty()) return UsageError(problem);
  if (!SettleRoot(&line.options.root)) return 1;
  return Serve(line.options, line.device);
}
