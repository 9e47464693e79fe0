// qdx-host: a terminal application around qdx_ce. Loads the library with dlopen, as a host
// on the terminal does, registers its named values and answers one peer with ServerQDX.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ce/command_line.h"
#include "qdx_ce.h"
#include "ask_commands.h"
#include "bluetooth_host.h"
#include "library_log.h"
#include "value_store.h"

namespace {

const char kUsage[] =
    "usage: qdx-host serve --peer HOST[:PORT] [--root DIR] [--timeout MS] [--library PATH] [-v]\n"
    "\n"
    "Connects out to a peer (qdx-peer drive) at HOST, port 2000 unless given, and answers its\n"
    "requests on the terminal's files until it says \"Disconnect\" or the link fails.\n"
    "\n"
    "options:\n"
    "  --peer HOST[:PORT]   the peer's address (name or dotted IPv4)\n"
    "  --root DIR           folder that stands for the terminal's \"\\\" (sets CE_ROOT)\n"
    "  --timeout MS         wait this long for the connection, and (in whole seconds) for each\n"
    "                       request (default: the library's 3,000,000 ms)\n"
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
    "file to keep the library's log; -v shows it as well. Exit codes: 0 once a connection ran\n"
    "to its end, 1 failed, 64 wrong command line.\n";

int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-host", problem); }

template <typename F>
bool Bind(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  if (*out == nullptr) std::fprintf(stderr, "qdx-host: the library lacks %s\n", name);
  return *out != nullptr;
}

// HOST to dotted IPv4 text.
bool ResolvePeer(const std::string& host, std::string* dotted) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    std::fprintf(stderr, "qdx-host: cannot resolve \"%s\": %s\n", host.c_str(), gai_strerror(rc));
    return false;
  }
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(found);
  *dotted = text;
  return true;
}

bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value > max) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("qdx-host", argc, argv)) return 0;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs("\n", stdout);
      std::fputs(qdx::host::kAskUsage, stdout);
      return 0;
    }
  }
  if (!args.empty() && qdx::host::IsAskCommand(args[0])) return qdx::host::RunAsk(args);
  if (args.empty() || (args[0] != "serve" && args[0] != "select-bt")) {
    return Usage("expected the subcommand \"serve\", \"put\", \"get\", \"ls\" or \"call\"");
  }

  std::string peer, root, library = "libqdx_ce.so";
  bool libraryGiven = false;
  std::string btFile, pin, btDevice;
  unsigned long timeout = 0;
  bool haveTimeout = false;
  bool verbose = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-v" || args[i] == "--verbose") {
      verbose = true;
      continue;
    }
    if (!ce::cli::OneOf(args[i], {"--peer", "--root", "--library", "--bt-file", "--pin", "--bt-device", "--timeout"})) {
      return Usage("unknown option " + args[i]);
    }
    if (i + 1 >= args.size()) return Usage(args[i] + " needs a value");
    const std::string& value = args[i + 1];
    if (args[i] == "--peer") peer = value;
    else if (args[i] == "--root") root = value;
    else if (args[i] == "--library") {
      library = value;
      libraryGiven = true;
    }
    else if (args[i] == "--bt-file") btFile = value;
    else if (args[i] == "--pin") pin = value;
    else if (args[i] == "--bt-device") btDevice = value;
    else if (args[i] == "--timeout") {
      if (!ParseNumber(value, 0xFFFFFFFFul, &timeout)) return Usage("--timeout takes milliseconds");
      haveTimeout = true;
    } else {
      return Usage("unknown option " + args[i]);
    }
    ++i;
  }
  if (!ce::cli::RequireKnownCodePage("qdx-host")) return 1;
  if (args[0] == "select-bt" || !btFile.empty()) {
    std::optional<qdx::host::LibraryLog> log;
    if (verbose) log.emplace(true);
    return qdx::host::RunBluetooth(args[0], root, library, btFile, pin, btDevice);
  }
  if (peer.empty()) return Usage("--peer is required");

  std::string host = peer;
  unsigned long port = 2000;
  if (size_t colon = peer.rfind(':'); colon != std::string::npos) {
    host = peer.substr(0, colon);
    if (!ParseNumber(peer.substr(colon + 1), 65535, &port)) return Usage("bad port in " + peer);
  }
  std::string dotted;
  if (!ResolvePeer(host, &dotted)) return 1;

  if (!root.empty()) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "qdx-host: --root %s is not a folder\n", root.c_str());
      return 1;
    }
    setenv("CE_ROOT", root.c_str(), 1);
  }

  qdx::host::LibraryLog log(verbose);
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
#ifdef QDX_CE_BUILD_LIBRARY
  // The build's own copy, when the default name is not found (a sanitizer's dlopen does not
  // search this program's run path).
  if (lib == nullptr && !libraryGiven) lib = dlopen(QDX_CE_BUILD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
#endif
  if (lib == nullptr) {
    std::fprintf(stderr, "qdx-host: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  int32_t (*setFuture)(int32_t, QdxFutureFunction);
  int32_t (*setPortNum)(int32_t, uint32_t);
  int32_t (*setNetAddress)(const char*);
  uint32_t (*setConnectTimeout)(uint32_t);
  int32_t (*serverQdx)(void);
  if (!Bind(lib, "QdxSetFutureFunction", &setFuture) || !Bind(lib, "SetPortNum", &setPortNum) ||
      !Bind(lib, "SetNetAddress", &setNetAddress) ||
      !Bind(lib, "SetConnectTimeout", &setConnectTimeout) || !Bind(lib, "ServerQDX", &serverQdx)) {
    return 1;
  }

  setFuture(QDX_FUTURE_GET, &qdx::host::GetValue);
  setFuture(QDX_FUTURE_SET, &qdx::host::SetValue);
  if (setPortNum(QDX_TRANSPORT_TCP, static_cast<uint32_t>(port)) != 1 ||
      setNetAddress(dotted.c_str()) != 1) {
    std::fprintf(stderr, "qdx-host: the library refused %s:%lu\n", dotted.c_str(), port);
    return 1;
  }
  if (haveTimeout) setConnectTimeout(static_cast<uint32_t>(timeout));

  std::fprintf(stderr, "qdx-host: waiting for the PC peer at %s:%lu ... (Ctrl+C to stop)\n", dotted.c_str(), port);
  log.Mark();
  int32_t served = serverQdx();
  std::string cause = served == 1 ? "" : log.LastMessage();
  dlclose(lib);
  if (served != 1) {
    std::fprintf(stderr, "qdx-host: no connection to %s:%lu was made%s%s\n", dotted.c_str(), port,
                 cause.empty() ? "" : ": ", cause.c_str());
    return 1;
  }
  return 0;
}
