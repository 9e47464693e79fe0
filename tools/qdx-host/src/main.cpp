// qdx-host: a terminal application around qdx_ce. Loads the library with dlopen, as a host
// on the terminal does, registers its named values and answers one peer with ServerQDX.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ce/command_line.h"
#include "ce/host_port.h"
#include "ce/option_reader.h"
#include "ask_commands.h"
#include "call_shapes.h"
#include "bluetooth_host.h"
#include "library_log.h"
#include "peer_address.h"
#include "serve_link.h"

namespace {

const char kUsage[] =
    "usage: qdx-host serve (--peer HOST[:PORT] | --serial PORT | --infrared) [--root DIR]\n"
    "                      [--timeout MS] [--library PATH] [-v]\n"
    "\n"
    "Answers a peer (qdx-peer drive) on the terminal's files until it says \"Disconnect\" or\n"
    "the link fails. Over TCP it connects out to HOST, port 2000 unless given; a peer that\n"
    "refuses is said at once and tried again until the timeout, so it may start later.\n"
    "\n"
    "options:\n"
    "  --peer HOST[:PORT]   the peer's address (name or dotted IPv4)\n"
    "  --serial PORT        answer on a serial line (115200 baud 8N1) instead: COM1 to COM9\n"
    "                       (the device in $CE_COMn, else /dev/ttyS<n-1>) or a device path,\n"
    "                       such as the one \"qdx-peer drive --serial pty\" prints; the peer's\n"
    "                       first byte makes the connection\n"
    "  --infrared           answer in the stand-in infrared range instead ($CE_IRDA_DIR,\n"
    "                       default /tmp/ce-irda): the first device in range, looked for six\n"
    "                       times a second apart, offering \"QDX Server v1.00\"\n"
    "  --root DIR           folder that stands for the terminal's \"\\\" (sets CE_ROOT)\n"
    "  --timeout MS         wait this long for the connection, and (in whole seconds, over TCP\n"
    "                       and infrared) for each request (default: the library's\n"
    "                       3,000,000 ms)\n"
    "  --library PATH       the library to load (default: libqdx_ce.so)\n"
    "  --bt-file NAME       answer over Bluetooth instead: the host's settings file NAME (a\n"
    "                       terminal path) names the peer, \"tcp HOST:PORT\" on machines without\n"
    "                       an adapter or \"rfcomm XX:XX:XX:XX:XX:XX CHANNEL\"; --peer not needed\n"
    "  --pin PIN            the Bluetooth PIN handed to the library\n"
    "  -v, --verbose        show the library's log on standard error as it is written\n"
    "\n"
    "usage: qdx-host select-bt [--bt-device LINE] [--root DIR] [--library PATH] [-v]\n"
    "\n"
    "Runs the library's device selection (SelectQDXDeviceBT). Nothing is searched for here:\n"
    "LINE (e.g. \"tcp 127.0.0.1:2000\") is what discovery reports and writes to qdx_bt.bin.\n"
    "\n"
    "Messages the peer shows and screen clears appear on standard output. Set QDX_LOG to a\n"
    "file to keep the library's log; -v shows it as well. A file the peer created and opened\n"
    "but never closed (a copy the link cut in the middle) is removed and named. Exit\n"
    "codes: 0 once a connection ran to its end with \"Disconnect\", 1 failed, or the link\n"
    "ended without \"Disconnect\" (between requests or inside one), 64 wrong command line.\n";

int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-host", problem); }

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs("\n", stdout);
  std::fputs(qdx::host::kAskUsage, stdout);
  std::fputs("\n", stdout);
  std::fputs(qdx::host::DescribeCalls().c_str(), stdout);
  return 0;
}

// What serve and select-bt are told.
struct ServeOptions {
  qdx::host::ServeLink link;
  std::string peer, serial, btFile, pin, btDevice;
  bool infrared = false;
};

// The options into *o; an exit code when the program ends here.
std::optional<int> ReadServeOptions(const std::vector<std::string>& args, ServeOptions* o) {
  qdx::host::ServeLink& link = o->link;
  ce::cli::OptionReader options;
  options.Ending({"--help", "-h"})
      .Flag({"--infrared"}, &o->infrared)
      .Flag({"-v", "--verbose"}, &link.verbose)
      .Value({"--peer"}, &o->peer)
      .Value({"--serial"}, &o->serial)
      .Value({"--root"}, &link.root)
      .Value({"--library"}, [&](const std::string& value) {
        link.library = value;
        link.libraryGiven = true;
        return std::string();
      })
      .Value({"--bt-file"}, &o->btFile)
      .Value({"--pin"}, &o->pin)
      .Value({"--bt-device"}, &o->btDevice)
      .Value({"--timeout"}, [&](const std::string& value) {
        std::optional<long long> timeout = ce::cli::ParseDecimal(value, 0, 0xFFFFFFFFll);
        if (!timeout) return std::string("--timeout takes milliseconds");
        link.timeoutMs = static_cast<uint32_t>(*timeout);
        link.haveTimeout = true;
        return std::string();
      });
  ce::cli::OptionsRead read = options.Read(args, 1);
  if (!read.problem.empty()) return Usage(read.problem);
  if (!read.ending.empty()) return Help();
  return std::nullopt;
}

int ServeBluetooth(const std::string& command, ServeOptions& o) {
  std::optional<qdx::host::LibraryLog> log;
  if (o.link.verbose) log.emplace(true);
  return qdx::host::RunBluetooth(command, o.link.root, o.link.library, o.btFile, o.pin, o.btDevice);
}

int ServeSerial(const std::string&, ServeOptions& o) {
  o.link.kind = qdx::host::ServeLink::Kind::kSerial;
  return qdx::host::ServeOnLink(o.link);
}

int ServeInfrared(const std::string&, ServeOptions& o) {
  o.link.kind = qdx::host::ServeLink::Kind::kInfrared;
  return qdx::host::ServeOnLink(o.link);
}

int ServeTcp(const std::string&, ServeOptions& o) {
  auto endpoint = ce::ParseHostPort(o.peer, {.defaultPort = 2000, .zeroPort = true});
  if (!endpoint) return Usage("bad port in " + o.peer);
  if (!qdx::host::PeerAddressText(endpoint->host, &o.link.address)) return 1;
  o.link.port = endpoint->port;
  return qdx::host::ServeOnLink(o.link);
}

// The links in the order they are looked for: the first the command line names is served.
struct LinkChoice {
  bool (*named)(const std::string& command, const ServeOptions& o);
  int (*serve)(const std::string& command, ServeOptions& o);
};

const LinkChoice kLinks[] = {
    {[](const std::string& c, const ServeOptions& o) { return c == "select-bt" || !o.btFile.empty(); },
     ServeBluetooth},
    {[](const std::string&, const ServeOptions& o) { return !o.serial.empty(); }, ServeSerial},
    {[](const std::string&, const ServeOptions& o) { return o.infrared; }, ServeInfrared},
    {[](const std::string&, const ServeOptions&) { return true; }, ServeTcp},
};

int RunServe(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  ServeOptions o;
  if (std::optional<int> end = ReadServeOptions(args, &o)) return *end;
  const int links = !o.peer.empty() + !o.serial.empty() + o.infrared + !o.btFile.empty();
  if (command == "serve" && links > 1) {
    return Usage("--peer, --serial, --infrared and --bt-file are alternatives");
  }
  if (!o.serial.empty() && !qdx::host::ParseSerialPort(o.serial, &o.link)) {
    return Usage("--serial takes COM1 to COM9 or a device path, got \"" + o.serial + "\"");
  }
  if (command == "serve" && links == 0) return Usage("--peer, --serial or --infrared is required");
  if (!ce::cli::RequireKnownCodePage("qdx-host")) return 1;
  for (const LinkChoice& choice : kLinks) {
    if (choice.named(command, o)) return choice.serve(command, o);
  }
  return 1;  // the last choice is always named
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("qdx-host", argc, argv)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help where an option may stand: a path or an argument -h after "--" is a word.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return Help();
  if (!args.empty() && qdx::host::IsAskCommand(args[0])) {
    int code = qdx::host::RunAsk(args);
    return code == qdx::host::kAskedForHelp ? Help() : code;
  }
  if (args.empty() || (args[0] != "serve" && args[0] != "select-bt")) {
    return Usage("expected the subcommand \"serve\", \"put\", \"get\", \"ls\" or \"call\"");
  }
  return RunServe(args);
}
