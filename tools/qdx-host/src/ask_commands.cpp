#include "ask_commands.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "call_shapes.h"
#include "ce/byte_order.h"
#include "ce/code_page.h"
#include "ce/command_line.h"
#include "ce/terminal_path.h"
#include "ce/user_text.h"
#include "library_log.h"
#include "qdx_ce.h"

namespace qdx::host {

const char kAskUsage[] =
    "usage: qdx-host put LOCAL REMOTE   --peer HOST[:PORT] [options]\n"
    "       qdx-host get REMOTE LOCAL   --peer HOST[:PORT] [options]\n"
    "       qdx-host ls PATTERN         --peer HOST[:PORT] [options]\n"
    "       qdx-host call FUNCTION [ARG...] --peer HOST[:PORT] [options]\n"
    "\n"
    "Connects out to a peer (qdx-peer serve) through the library's ClientConnect and asks it:\n"
    "put and get copy whole files (WriteFileToTerminal, ReadFileFromTerminal) with a progress\n"
    "bar on a terminal; ls lists the peer's files (FindFirstFile, FindNextFile); call runs one\n"
    "Rem... function, e.g. \"call RemGetFreeSpace \\\\\" or \"call RemSetFuture KEY VALUE\";\n"
    "numbers are decimal, outputs are printed one per line. LOCAL is a terminal path, under\n"
    "--root when given.\n"
    "\n"
    "options:\n"
    "  --peer HOST[:PORT]   the peer's address (port 2000 unless given)\n"
    "  --root DIR           folder that stands for the terminal's \"\\\" (sets CE_ROOT)\n"
    "  --timeout MS         wait this long for the connection, and (in whole seconds) for each\n"
    "                       answer (default 30000)\n"
    "  --library PATH       the library to load (default: libqdx_ce.so)\n"
    "  --max-entries N      ls gives up, exit code 1, after N entries (default 1000000)\n"
    "  -v, --verbose        show the library's log on standard error as it is written\n"
    "Exit codes: 0 when the function returned 1, 1 when it failed, 64 wrong command line.\n";

namespace {

// The library's entry points by name, as a host on the terminal binds them.
class Library {
 public:
  explicit Library(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <typename F>
  F Get(const char* name) {
    F f = reinterpret_cast<F>(dlsym(handle_, name));
    if (f == nullptr) {
      std::fprintf(stderr, "qdx-host: the library lacks %s\n", name);
      std::exit(1);
    }
    return f;
  }

 private:
  void* handle_;
};

int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-host", problem); }

bool g_showBar = false;

void DrawBar(int percent) {
  if (!g_showBar) return;
  int filled = percent / 4;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "#########################", 25 - filled, "",
               percent);
  if (percent >= 100) std::fputc('\n', stderr);
  std::fflush(stderr);
}

constexpr size_t kEntryRoom = kAnswerRoom;

// Text from the library (the terminal's code page) as the user reads it; as it came when it has
// no spelling there.
std::string Shown(const char* ansi) {
  std::optional<std::string> text = ce::AnsiToUser(ansi);
  return text ? *text : std::string(ansi);
}

void PrintRecord(const uint8_t* entry) {
  char name[QDX_FIND_NAME_SIZE + 1];
  std::memcpy(name, entry + QDX_FIND_NAME_OFFSET, QDX_FIND_NAME_SIZE);
  name[QDX_FIND_NAME_SIZE] = '\0';
  uint32_t size = ce::GetBE32(entry + QDX_FIND_SIZE_OFFSET);
  std::printf("%s\t%u\n", Shown(name).c_str(), size);
}


}  // namespace

bool IsAskCommand(const std::string& name) {
  return name == "put" || name == "get" || name == "ls" || name == "call";
}

int RunAsk(const std::vector<std::string>& all) {
  std::vector<std::string> positional;
  std::string peer, root, library = "libqdx_ce.so";
  long long timeout = 30000;
  long long maxEntries = 1000000;
  bool verbose = false;
  for (size_t i = 1; i < all.size(); ++i) {
    const std::string& a = all[i];
    if (a == "-v" || a == "--verbose") {
      verbose = true;
    } else if (a == "--peer" || a == "--root" || a == "--library" || a == "--timeout" ||
        a == "--max-entries") {
      if (i + 1 >= all.size()) return Usage(a + " needs a value");
      const std::string& value = all[++i];
      if (a == "--peer") peer = value;
      else if (a == "--root") root = value;
      else if (a == "--library") library = value;
      else if (a == "--max-entries") {
        if (!ParseNumber(value, 1, 1000000000ll, &maxEntries)) return Usage("--max-entries takes a count");
      } else if (!ParseNumber(value, 1, 0xFFFFFFFFll, &timeout)) return Usage("--timeout takes milliseconds");
    } else if (a.starts_with("--")) {
      return Usage("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  const std::string command = all[0];
  if (peer.empty()) return Usage("--peer is required");
  if ((command == "put" || command == "get") && positional.size() != 2) {
    return Usage(command + " takes two paths");
  }
  if (command == "ls" && positional.size() != 1) return Usage("ls takes one pattern");
  if (std::string problem; command == "call" && !CheckCall(positional, &problem)) return Usage(problem);
  if (!ce::cli::RequireKnownCodePage("qdx-host")) return 1;
  // Names go to the library in the terminal's code page, as they travel on the wire.
  std::vector<std::string> args = positional;
  std::string_view kinds = command == "call" ? ArgumentKinds(positional[0]) : "tt";
  for (size_t i = command == "call" ? 1 : 0; i < args.size(); ++i) {
    if (kinds[command == "call" ? i - 1 : i] != 't') continue;
    std::optional<std::string> ansi = ce::UserToAnsi(args[i]);
    if (!ansi) {
      return Usage("\"" + args[i] + "\" has no spelling in the terminal's code page " +
                   ce::AnsiCodePageName());
    }
    args[i] = *ansi;
  }

  std::string host = peer;
  long long port = 2000;
  if (size_t colon = peer.rfind(':'); colon != std::string::npos) {
    host = peer.substr(0, colon);
    if (!ParseNumber(peer.substr(colon + 1), 0, 65535, &port)) return Usage("bad port in " + peer);
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0) {
    std::fprintf(stderr, "qdx-host: cannot resolve \"%s\": %s\n", host.c_str(), gai_strerror(rc));
    return 1;
  }
  char dotted[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, dotted, sizeof dotted);
  freeaddrinfo(found);
  if (!root.empty()) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::fprintf(stderr, "qdx-host: --root %s is not a folder\n", root.c_str());
      return 1;
    }
    setenv("CE_ROOT", root.c_str(), 1);
  }

  if (command == "put") {
    // Checked before the peer is asked for anything; the library refuses it too, but says only
    // "Cannot open" in its log.
    struct stat source;
    std::string host = ce::MapTerminalPath(positional[0]);
    if (stat(host.c_str(), &source) != 0 || !S_ISREG(source.st_mode) || access(host.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "qdx-host: %s is not a readable regular file\n", positional[0].c_str());
      return 1;
    }
  }

  LibraryLog log(verbose);
  Library lib(library);
  if (!lib.loaded()) {
    std::fprintf(stderr, "qdx-host: cannot load %s: %s\n", library.c_str(), dlerror());
    return 1;
  }
  using Fn0 = int32_t (*)();
  lib.Get<int32_t (*)(int32_t, uint32_t)>("SetPortNum")(QDX_TRANSPORT_TCP, static_cast<uint32_t>(port));
  if (lib.Get<int32_t (*)(const char*)>("SetNetAddress")(dotted) != 1) {
    std::fprintf(stderr, "qdx-host: the library refused the address %s\n", dotted);
    return 1;
  }
  lib.Get<uint32_t (*)(uint32_t)>("SetConnectTimeout")(static_cast<uint32_t>(timeout));
  g_showBar = isatty(2) != 0;
  lib.Get<QdxIndicatorFunction (*)(QdxIndicatorFunction)>("RegisterIndicator")(&DrawBar);
  log.Mark();
  if (lib.Get<Fn0>("ClientConnect")() != 1 ||
      lib.Get<int32_t (*)(uint32_t)>("WaitConnect")(static_cast<uint32_t>(timeout)) != 1) {
    std::string cause = log.LastMessage();
    std::fprintf(stderr, "qdx-host: no connection to %s:%lld%s%s\n", dotted, port, cause.empty() ? "" : ": ",
                 Shown(cause.c_str()).c_str());
    lib.Get<Fn0>("ClientDisconnect")();
    return 1;
  }

  std::unique_ptr<uint8_t[]> entry(new uint8_t[kEntryRoom]());
  char* text = reinterpret_cast<char*>(entry.get());
  log.Mark();
  int32_t result = 0;
  std::string function;
  if (command == "put") {
    function = "WriteFileToTerminal";
    // As cp and scp: a folder (on the peer) as the target gets the source's name.
    if ((!args[1].empty() && ce::IsTerminalSeparator(args[1].back())) ||
        lib.Get<int32_t (*)(const char*)>("RemExistDir")(args[1].c_str()) == 1) {
      args[1] = ce::InTerminalFolder(args[1], ce::TerminalBaseName(args[0]));
    }
    result = lib.Get<int32_t (*)(const char*, const char*)>("WriteFileToTerminal")(args[0].c_str(), args[1].c_str());
  } else if (command == "get") {
    function = "ReadFileFromTerminal";
    struct stat target;
    if ((!args[1].empty() && ce::IsTerminalSeparator(args[1].back())) ||
        (stat(ce::MapTerminalPath(args[1]).c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
      args[1] = ce::InTerminalFolder(args[1], ce::TerminalBaseName(args[0]));
    }
    result = lib.Get<int32_t (*)(const char*, const char*)>("ReadFileFromTerminal")(args[0].c_str(), args[1].c_str());
  } else if (command == "ls") {
    function = "RemFindFirstFile";
    auto first = lib.Get<int32_t (*)(const char*, int32_t*, void*)>("RemFindFirstFile");
    auto next = lib.Get<int32_t (*)(int32_t, void*)>("RemFindNextFile");
    int32_t handle = 0;
    result = first(args[0].c_str(), &handle, entry.get());
    // A peer whose listing never ends must not keep us listing for ever.
    long long listed = 0;
    bool endless = false;
    for (int32_t more = result; more == 1; more = next(handle, entry.get())) {
      if (listed == maxEntries) {
        endless = true;
        break;
      }
      PrintRecord(entry.get());
      ++listed;
    }
    if (result == 1) lib.Get<int32_t (*)(int32_t)>("RemFindClose")(handle);
    if (endless) {
      std::fflush(stdout);
      lib.Get<Fn0>("ClientDisconnect")();
      std::fprintf(stderr, "qdx-host: ls stopped after %lld entries: the peer's listing does not end\n",
                   maxEntries);
      return 1;
    }
    // An empty listing is not a failure.
    result = 1;
  } else {
    function = args[0];
    std::vector<std::string> a(args.begin() + 1, args.end());
    // CheckCall has vouched for the count and the numbers.
    auto num = [&](size_t i, long long* v) { ParseNumber(a[i], INT32_MIN, 0xFFFFFFFFll, v); };
    using T1 = int32_t (*)(const char*);
    using T2 = int32_t (*)(const char*, const char*);
    using N1 = int32_t (*)(int32_t);
    const char* f = function.c_str();
    long long x = 0, y = 0;
    int32_t handle = 0, value = 0;
    uint32_t u = 0;
    char c = 0;
    static const char* kOneText[] = {"RemExistFile", "RemExistDir", "RemDeleteFile", "RemCreateFile",
                                     "RemCreateDir", "RemDeleteDir", "RemSetMessage"};
    static const char* kTwoTexts[] = {"RemRenameFile", "RemConvertTableTextToBin",
                                      "RemConvertSqlTableTextToBin", "RemConvertTableV3TextToBin",
                                      "RemConvertTableBinToText", "RemSetFuture"};
    static const char* kOneNumber[] = {"RemCloseFile", "RemCloseSqlBase", "RemFindClose", "RemSetIndicator"};
    auto in = [&](const auto& list) {
      for (const char* n : list) if (function == n) return true;
      return false;
    };
    if (in(kOneText)) {
      result = lib.Get<T1>(f)(a[0].c_str());
    } else if (in(kTwoTexts)) {
      result = lib.Get<T2>(f)(a[0].c_str(), a[1].c_str());
    } else if (in(kOneNumber)) {
      num(0, &x);
      result = lib.Get<N1>(f)(static_cast<int32_t>(x));
    } else if (function == "RemOpenFile" || function == "RemOpenSqlBase") {
      result = lib.Get<int32_t (*)(const char*, int32_t*)>(f)(a[0].c_str(), &handle);
      std::printf("%d\n", handle);
    } else if (function == "RemSeekFile" || function == "RemTrimFile") {
      num(0, &x);
      num(1, &y);
      result = lib.Get<int32_t (*)(int32_t, int32_t)>(f)(static_cast<int32_t>(x), static_cast<int32_t>(y));
    } else if (function == "RemLengthFile") {
      num(0, &x);
      result = lib.Get<int32_t (*)(int32_t, uint32_t*)>(f)(static_cast<int32_t>(x), &u);
      std::printf("%u\n", u);
    } else if (function == "RemReadFile") {
      num(0, &x);
      num(1, &y);
      result = lib.Get<int32_t (*)(int32_t, void*, uint32_t)>(f)(static_cast<int32_t>(x), entry.get(), static_cast<uint32_t>(y));
      if (result == 1) std::fwrite(entry.get(), 1, static_cast<size_t>(y), stdout);
    } else if (function == "RemWriteFile") {
      num(0, &x);
      result = lib.Get<int32_t (*)(int32_t, const void*, uint32_t)>(f)(static_cast<int32_t>(x), a[1].data(), static_cast<uint32_t>(a[1].size()));
    } else if (function == "RemFindFirstFile" || function == "RemFindFirstFileFull" || function == "RemFindFirstDir") {
      result = lib.Get<int32_t (*)(const char*, int32_t*, void*)>(f)(a[0].c_str(), &handle, entry.get());
      std::printf("%d\n", handle);
      if (result == 1 && function == "RemFindFirstFile") PrintRecord(entry.get());
      else if (result == 1) std::printf("%s\n", Shown(text).c_str());
    } else if (function == "RemFindNextFile" || function == "RemFindNextFileFull" || function == "RemFindNextDir") {
      num(0, &x);
      result = lib.Get<int32_t (*)(int32_t, void*)>(f)(static_cast<int32_t>(x), entry.get());
      if (result == 1 && function == "RemFindNextFile") PrintRecord(entry.get());
      else if (result == 1) std::printf("%s\n", Shown(text).c_str());
    } else if (function == "RemGetFileDate" || function == "RemGetFuture") {
      result = lib.Get<int32_t (*)(const char*, char*)>(f)(a[0].c_str(), text);
      if (result == 1) std::printf("%s\n", Shown(text).c_str());
    } else if (function == "RemGetTerminalVersion") {
      result = lib.Get<int32_t (*)(char*)>(f)(text);
      if (result == 1) std::printf("%s\n", Shown(text).c_str());
    } else if (function == "RemGetServerVersion") {
      result = lib.Get<int32_t (*)(int32_t*)>(f)(&value);
      if (result == 1) std::printf("%d\n", value);
    } else if (function == "RemGetQdxMaxBuffer") {
      result = lib.Get<int32_t (*)(uint32_t*)>(f)(&u);
      if (result == 1) std::printf("%u\n", u);
    } else if (function == "RemGetFreeSpace") {
      result = lib.Get<int32_t (*)(const char*, int32_t*)>(f)(a[0].c_str(), &value);
      if (result == 1) std::printf("%d\n", value);
    } else if (function == "RemPrintMessage") {
      num(0, &x);
      num(1, &y);
      result = lib.Get<int32_t (*)(int32_t, int32_t, const char*)>(f)(static_cast<int32_t>(x), static_cast<int32_t>(y), a[2].c_str());
    } else if (function == "RemExecuteCommand") {
      num(2, &x);
      result = lib.Get<int32_t (*)(const char*, const char*, int32_t, int32_t*)>(f)(a[0].c_str(), a[1].c_str(), static_cast<int32_t>(x), &value);
      std::printf("%d\n", value);
    } else if (function == "RemGetDelimeter") {
      result = lib.Get<int32_t (*)(char*)>(f)(&c);
      std::printf("%c\n", c);
    }
  }
  std::fflush(stdout);
  // Read before disconnecting, which logs lines of its own.
  std::string cause = result == 1 ? "" : Shown(log.LastMessage().c_str());
  lib.Get<Fn0>("ClientDisconnect")();
  if (result != 1) {
    std::fprintf(stderr, "qdx-host: %s failed%s%s\n", function.c_str(), cause.empty() ? "" : ": ", cause.c_str());
    return 1;
  }
  return 0;
}

}  // namespace qdx::host
