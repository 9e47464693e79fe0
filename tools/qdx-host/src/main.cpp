// qdx-host: a terminal application around qdx_ce. Loads the library with dlopen, as a host
// on the terminal does, registers its named values and answers one peer with ServerQDX.
#include <arpa/inet.h>
#include <netdb.h>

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
    "codes: 0 once a connection ran to its end, 1 failed or ended in the middle of a file, 64\n"
    "wrong command line.\n";

int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-host", problem); }

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs("\n", stdout);
  std::fputs(qdx::host::kAskUsage, stdout);
  std::fputs("\n", stdout);
  std::fputs(qdx::host::DescribeCalls().c_str(), stdout);
  return 0;
}

// HOST to dotted IPv4 text.
bool ResolvePeer(const std::string& host, std::string* dotted) {
  sockaddr_in resolved{};
  if (int rc = ce::ResolveIpv4(host.c_str(), nullptr, 0, &resolved); rc != 0) {
    std::fprintf(stderr, "qdx-host: cannot resolve \"%s\": %s\n", host.c_str(), gai_strerror(rc));
    return false;
  }
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &resolved.sin_addr, text, sizeof text);
  *dotted = text;
  return true;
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

  qdx::host::ServeLink link;
  std::string peer, serial, btFile, pin, btDevice;
  bool infrared = false;
  ce::cli::OptionReader options;
  options.Ending({"--help", "-h"})
      .Flag({"--infrared"}, &infrared)
      .Flag({"-v", "--verbose"}, &link.verbose)
      .Value({"--peer"}, &peer)
      .Value({"--serial"}, &serial)
      .Value({"--root"}, &link.root)
      .Value({"--library"}, [&](const std::string& value) {
        link.library = value;
        link.libraryGiven = true;
        return std::string();
      })
      .Value({"--bt-file"}, &btFile)
      .Value({"--pin"}, &pin)
      .Value({"--bt-device"}, &btDevice)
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
  const int links = !peer.empty() + !serial.empty() + infrared + !btFile.empty();
  if (args[0] == "serve" && links > 1) {
    return Usage("--peer, --serial, --infrared and --bt-file are alternatives");
  }
  if (!serial.empty() && !qdx::host::ParseSerialPort(serial, &link)) {
    return Usage("--serial takes COM1 to COM9 or a device path, got \"" + serial + "\"");
  }
  if (args[0] == "serve" && links == 0) return Usage("--peer, --serial or --infrared is required");
  if (!ce::cli::RequireKnownCodePage("qdx-host")) return 1;
  if (args[0] == "select-bt" || !btFile.empty()) {
    std::optional<qdx::host::LibraryLog> log;
    if (link.verbose) log.emplace(true);
    return qdx::host::RunBluetooth(args[0], link.root, link.library, btFile, pin, btDevice);
  }
  if (!serial.empty()) {
    link.kind = qdx::host::ServeLink::Kind::kSerial;
    return qdx::host::ServeOnLink(link);
  }
  if (infrared) {
    link.kind = qdx::host::ServeLink::Kind::kInfrared;
    return qdx::host::ServeOnLink(link);
  }

  auto endpoint = ce::ParseHostPort(peer, {.defaultPort = 2000, .zeroPort = true});
  if (!endpoint) return Usage("bad port in " + peer);
  if (!ResolvePeer(endpoint->host, &link.address)) return 1;
  link.port = endpoint->port;
  return qdx::host::ServeOnLink(link);
}
