#include "ask_commands.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>

#include "call_shapes.h"
#include "ce/code_page.h"
#include "ce/command_line.h"
#include "ce/copy_names.h"
#include "ce/errno_text.h"
#include "ce/host_port.h"
#include "ce/option_reader.h"
#include "ce/progress_bar.h"
#include "ce/terminal_path.h"
#include "ce/user_text.h"
#include "ce/zeroed_buffer.h"
#include "library_binder.h"
#include "library_log.h"
#include "library_output.h"
#include "peer_address.h"
#include "qdx_ce.h"
#include "refused_peer_notice.h"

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
    "--root when given. A peer that refuses is said at once and tried again until --timeout.\n"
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

// Hands back the exit code of a wrong command line, so a check in RunAsk can complain and leave in
// one statement.
int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-host", problem); }

// The exchange's lengths are 32-bit: a larger file is refused, never cut.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

// The entry points the asking commands use, typed as qdx_ce.h declares them.
struct AskEntryPoints {
  decltype(&SetPortNum) setPortNum;
  decltype(&SetNetAddress) setNetAddress;
  decltype(&SetConnectTimeout) setConnectTimeout;
  decltype(&RegisterIndicator) registerIndicator;
  decltype(&ClientConnect) clientConnect;
  decltype(&WaitConnect) waitConnect;
  decltype(&ClientDisconnect) clientDisconnect;
  decltype(&WriteFileToTerminal) writeFileToTerminal;
  decltype(&ReadFileFromTerminal) readFileFromTerminal;
  decltype(&RemExistDir) existDir;
  decltype(&RemOpenFile) openFile;
  decltype(&RemLengthFile) lengthFile;
  decltype(&RemCloseFile) closeFile;
  decltype(&RemFindFirstFile) findFirstFile;
  decltype(&RemFindNextFile) findNextFile;
  decltype(&RemFindClose) findClose;
  decltype(&RemGetServerVersion) serverVersion;
  decltype(&RemDeleteFile) deleteFile;

  bool Bind(const LibraryBinder& lib) {
    return lib.Bind("SetPortNum", &setPortNum) && lib.Bind("SetNetAddress", &setNetAddress) &&
           lib.Bind("SetConnectTimeout", &setConnectTimeout) &&
           lib.Bind("RegisterIndicator", &registerIndicator) &&
           lib.Bind("ClientConnect", &clientConnect) && lib.Bind("WaitConnect", &waitConnect) &&
           lib.Bind("ClientDisconnect", &clientDisconnect) &&
           lib.Bind("WriteFileToTerminal", &writeFileToTerminal) &&
           lib.Bind("ReadFileFromTerminal", &readFileFromTerminal) &&
           lib.Bind("RemExistDir", &existDir) && lib.Bind("RemOpenFile", &openFile) &&
           lib.Bind("RemLengthFile", &lengthFile) && lib.Bind("RemCloseFile", &closeFile) &&
           lib.Bind("RemFindFirstFile", &findFirstFile) &&
           lib.Bind("RemFindNextFile", &findNextFile) && lib.Bind("RemFindClose", &findClose) &&
           lib.Bind("RemGetServerVersion", &serverVersion) && lib.Bind("RemDeleteFile", &deleteFile);
  }
};

// The bar of the whole-file copy under way; the library's indicator tells its percent.
ce::cli::ProgressBar* g_bar = nullptr;
// The size that the percent is taken of. CopyBar sets it together with g_bar, and it means nothing
// while g_bar is null.
uint64_t g_barBytes = 0;

// Stays registered for the whole session, so it may be called when no bar is drawn, as in a get
// whose size is unknown; the null check covers that.
void ShowPercent(int percent) {
  if (g_bar == nullptr) return;
  // Clamped before the conversion to unsigned, where -1 would turn into a huge number: -1 gives 0
  // and 150 gives 100.
  uint64_t part = static_cast<uint64_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  // Multiplying first keeps the precision: 33 percent of 250 bytes is 8250 / 100 = 82, while
  // dividing first would give 66.
  g_bar->Update(g_barBytes * part / 100);
}

// A bar for a copy of BYTES while it lives; it ends its line before anything is said after it.
class CopyBar {
 public:
  // The global points at this object's own member, so the object must stay where it was built and
  // two must not be alive at once.
  CopyBar(std::string label, uint64_t bytes) : bar_(std::move(label), bytes) {
    g_bar = &bar_;
    g_barBytes = bytes;
  }
  // The body of a destructor runs before the members are destroyed, so the indicator loses its
  // pointer while the bar still exists.
  ~CopyBar() { g_bar = nullptr; }
  CopyBar(const CopyBar&) = delete;
  CopyBar& operator=(const CopyBar&) = delete;

 private:
  ce::cli::ProgressBar bar_;
};

// The folder part of a terminal path; "" for a name alone or one in "\\".
std::string FolderOf(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && !ce::IsTerminalSeparator(path[cut - 1])) --cut;
  return cut <= 1 ? std::string() : path.substr(0, cut - 1);
}

// The size of a file on the peer, for the bar of a get; asked only when a bar is drawn, and
// none when the peer cannot tell it (the get then fails on its own).
std::optional<uint64_t> RemoteSize(const AskEntryPoints& lib, const std::string& remote) {
  // Without a terminal on standard error there is no bar, and the extra open, length and close
  // requests to the peer are saved.
  if (isatty(STDERR_FILENO) != 1) return std::nullopt;
  int32_t handle = -1;
  uint32_t length = 0;
  if (lib.openFile(remote.c_str(), &handle) != 1) return std::nullopt;
  // The outcome is kept in a variable so that the handle is closed whether or not the peer told
  // the length.
  const bool told = lib.lengthFile(handle, &length) == 1;
  lib.closeFile(handle);
  return told ? std::optional<uint64_t>(length) : std::nullopt;
}

// Changes args[1] in place when the target is a folder. A trailing separator settles that by
// itself; otherwise the peer is asked, which is why this runs after the connection is made.
int32_t Put(const AskEntryPoints& lib, std::vector<std::string>& args, uint64_t size) {
  // As cp and scp: a folder (on the peer) as the target gets the source's name.
  if ((!args[1].empty() && ce::IsTerminalSeparator(args[1].back())) || lib.existDir(args[1].c_str()) == 1) {
    args[1] = ce::InTerminalFolder(args[1], ce::TerminalBaseName(args[0]));
  }
  // Made after the target is settled, so the label shows the final name. It lives until the
  // library's call has returned.
  CopyBar bar("put " + Shown(args[1].c_str()), size);
  return lib.writeFileToTerminal(args[0].c_str(), args[1].c_str());
}

// Ctrl+C or SIGTERM in the middle of a get: the library writes beside the target, under
// TARGET.qdx-PID-N (N counting from 0 in this process), and renames only a whole file; the
// handler removes that neighbour and ends the program by the signal. (An interrupted put
// leaves the peer's part to the peer: qdx-peer serve removes a file left open by a link that
// ended.)
constexpr int kPartialNames = 4;
char g_partials[kPartialNames][4200];

void RemovePartialsAndEnd(int signal) {
  for (auto& path : g_partials) {
    if (path[0] != 0) unlink(path);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void RemovePartialsOfGetOnSignal(const std::string& target) {
  for (int i = 0; i < kPartialNames; ++i) {
    std::string path = target + ".qdx-" + std::to_string(getpid()) + "-" + std::to_string(i);
    if (path.size() < sizeof g_partials[i]) std::memcpy(g_partials[i], path.c_str(), path.size() + 1);
  }
  struct sigaction action {};
  action.sa_handler = &RemovePartialsAndEnd;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int32_t Get(const AskEntryPoints& lib, std::vector<std::string>& args) {
  struct stat target;
  if ((!args[1].empty() && ce::IsTerminalSeparator(args[1].back())) ||
      (stat(ce::MapTerminalPath(args[1]).c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
    args[1] = ce::InTerminalFolder(args[1], ce::TerminalBaseName(args[0]));
  }
  std::optional<CopyBar> bar;
  if (std::optional<uint64_t> size = RemoteSize(lib, args[0])) {
    bar.emplace("get " + Shown(args[0].c_str()), *size);
  }
  RemovePartialsOfGetOnSignal(ce::MapTerminalPath(args[1]));
  return lib.readFileFromTerminal(args[0].c_str(), args[1].c_str());
}

// What the options say; the defaults are the help text's.
struct AskOptions {
  std::string peer;
  std::string root;
  std::string libraryPath = "libqdx_ce.so";
  bool libraryGiven = false;
  long long timeout = 30000;
  long long maxEntries = 1000000;
  bool verbose = false;
};

// One command on an open connection, with its arguments in the terminal's code page.
struct AskRun {
  const AskEntryPoints& lib;
  std::vector<std::string>& args;
  const AskOptions& options;
  uint64_t putSize;  // put: the source's size, checked before connecting
  void* called;      // call: the function itself
  uint8_t* buffer;   // kAnswerRoom bytes for answers
  LibraryLog& log;   // marked before the command runs
};

// The function's result (1: done), or nullopt when the command has said why it failed and
// disconnected already.
using AskRunner = std::optional<int32_t> (*)(AskRun&);

std::optional<int32_t> RunPut(AskRun& r) { return Put(r.lib, r.args, r.putSize); }
std::optional<int32_t> RunGet(AskRun& r) { return Get(r.lib, r.args); }
// The count of the library's line "RemReadFile(HANDLE): N bytes came" since the mark; none
// from a library that writes no such line.
std::optional<size_t> BytesReadSinceMark(LibraryLog& log) {
  static const std::regex kLine("RemReadFile\\([0-9A-F]{8}\\): (\\d+) bytes came");
  std::optional<size_t> count;
  for (const std::string& message : log.MessagesSinceMark()) {
    std::smatch m;
    if (std::regex_match(message, m, kLine)) count = std::stoul(m[1]);
  }
  return count;
}

std::optional<int32_t> RunCallCommand(AskRun& r) {
  return RunCall(r.args, r.called, r.buffer, [&r] { return BytesReadSinceMark(r.log); });
}

// Says an ls that cannot go on, after what it listed.
std::nullopt_t EndLs(const AskEntryPoints& lib, const std::string& why) {
  std::fflush(stdout);
  lib.clientDisconnect();
  std::fprintf(stderr, "qdx-host: %s\n", why.c_str());
  return std::nullopt;
}

std::optional<int32_t> RunLs(AskRun& r) {
  const AskEntryPoints& lib = r.lib;
  int32_t handle = 0;
  const int32_t result = lib.findFirstFile(r.args[0].c_str(), &handle, r.buffer);
  // A peer whose listing never ends must not keep us listing for ever.
  long long listed = 0;
  bool endless = false;
  for (int32_t more = result; more == 1; more = lib.findNextFile(handle, r.buffer)) {
    if (listed == r.options.maxEntries) {
      endless = true;
      break;
    }
    // A copy under way, or left by an interrupted one, is no file of the user's.
    const char* name = reinterpret_cast<const char*>(r.buffer);
    if (!ce::IsPartialCopyName(std::string_view(name, strnlen(name, 240)))) PrintFindRecord(r.buffer);
    ++listed;
  }
  if (result == 1) lib.findClose(handle);
  if (endless) {
    return EndLs(lib, "ls stopped after " + std::to_string(r.options.maxEntries) +
                          " entries: the peer's listing does not end");
  }
  // A search ends with result 0 whether nothing (more) matched or the request failed: a
  // peer that still answers, in a folder it has, had nothing more to list.
  std::string why;
  if (int32_t version = 0; lib.serverVersion(&version) == 0) {
    why = "the peer did not answer";
  } else if (std::string folder = FolderOf(r.args[0]); !folder.empty() && lib.existDir(folder.c_str()) != 1) {
    why = "no such folder " + Shown(folder.c_str()) + " on the peer";
  }
  if (!why.empty()) return EndLs(lib, "ls " + Shown(r.args[0].c_str()) + ": " + why);
  return 1;
}

struct AskCommand {
  const char* name;
  const char* function;  // named in the failure line; nullptr: the called function
  AskRunner run;
};

const AskCommand kAskCommands[] = {
    {"put", "WriteFileToTerminal", RunPut},
    {"get", "ReadFileFromTerminal", RunGet},
    {"ls", "RemFindFirstFile", RunLs},
    {"call", nullptr, RunCallCommand},
};

const AskCommand* FindAskCommand(const std::string& name) {
  for (const AskCommand& c : kAskCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The options into *options and the words after the command into *positional; an exit code
// (or kAskedForHelp) when the program ends here.
std::optional<int> ReadAskOptions(const std::vector<std::string>& all, AskOptions* options,
                                  std::vector<std::string>* positional) {
  AskOptions& o = *options;
  ce::cli::OptionReader reader({.ownWords = ce::cli::OwnWords::kAnywhere});
  reader.Ending({"--help", "-h"})
      .Flag({"-v", "--verbose"}, &o.verbose)
      .Value({"--peer"}, &o.peer)
      .Value({"--root"}, &o.root)
      .Value({"--library"}, [&](const std::string& value) {
        o.libraryPath = value;
        o.libraryGiven = true;
        return std::string();
      })
      .Value({"--max-entries"}, [&](const std::string& value) {
        std::optional<long long> count = ce::cli::ParseDecimal(value, 1, 1000000000ll);
        if (!count) return std::string("--max-entries takes a count");
        o.maxEntries = *count;
        return std::string();
      })
      .Value({"--timeout"}, [&](const std::string& value) {
        std::optional<long long> ms = ce::cli::ParseDecimal(value, 1, 0xFFFFFFFFll);
        if (!ms) return std::string("--timeout takes milliseconds");
        o.timeout = *ms;
        return std::string();
      });
  ce::cli::OptionsRead read = reader.Read(all, 1);
  if (!read.problem.empty()) return Usage(read.problem);
  if (!read.ending.empty()) return kAskedForHelp;
  *positional = read.words;
  return std::nullopt;
}

// What is wrong with the command's words, or "".
std::string WordsProblem(const std::string& command, const std::vector<std::string>& positional) {
  if ((command == "put" || command == "get") && positional.size() != 2) {
    return command + " takes two paths";
  }
  if (command == "ls" && positional.size() != 1) return "ls takes one pattern";
  if (std::string problem; command == "call" && !CheckCall(positional, &problem)) return problem;
  return "";
}

// Names go to the library in the terminal's code page, as they travel on the wire. What
// cannot be spelt there, or "".
std::string ToTerminalSpelling(const std::string& command, std::vector<std::string>* args) {
  const bool call = command == "call";
  std::string_view kinds = call ? ArgumentKinds((*args)[0]) : "tt";
  for (size_t i = call ? 1 : 0; i < args->size(); ++i) {
    if (kinds[call ? i - 1 : i] != 't') continue;
    std::optional<std::string> ansi = ce::UserToAnsi((*args)[i]);
    if (!ansi) {
      return "\"" + (*args)[i] + "\" has no spelling in the terminal's code page " +
             ce::AnsiCodePageName();
    }
    (*args)[i] = *ansi;
  }
  return "";
}

const char* RootName(const AskOptions& options) { return options.root.empty() ? "CE_ROOT" : "--root"; }

// put: the source is checked before the peer is asked for anything; the library refuses it
// too, but says only "Cannot open" in its log. LOCAL is a terminal path: the line says where
// it was looked for, as cp names its file. Its size, or nullopt after the line.
std::optional<uint64_t> CheckPutSource(const std::string& local, const AskOptions& options) {
  struct stat source;
  const std::string path = ce::MapTerminalPath(local);
  int why = 0;
  if (stat(path.c_str(), &source) != 0) {
    why = errno;
  } else if (S_ISDIR(source.st_mode)) {
    why = EISDIR;
  } else if (access(path.c_str(), R_OK) != 0) {
    why = errno;
  }
  if (why != 0 || !S_ISREG(source.st_mode)) {
    std::fprintf(stderr, "qdx-host: cannot read %s as %s (LOCAL is a terminal path, under %s): %s\n",
                 local.c_str(), path.c_str(), RootName(options),
                 why != 0 ? ce::ErrnoText(why).c_str() : "not a regular file");
    return std::nullopt;
  }
  const uint64_t size = static_cast<uint64_t>(source.st_size);
  if (size > kMaxFileSize) {
    std::fprintf(stderr, "qdx-host: %s is %llu bytes, more than the 32-bit length of the exchange carries\n",
                 local.c_str(), static_cast<unsigned long long>(size));
    return std::nullopt;
  }
  return size;
}

// get: the library would say only "Cannot open" once the peer's file is open: a target that
// cannot be made is named now, as put names its source.
bool CheckGetTarget(const std::string& local, const AskOptions& options) {
  const std::string path = ce::MapTerminalPath(local);
  struct stat st;
  const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  const std::string parent = std::filesystem::path(path).parent_path().string();
  if (!folder && !ce::IsTerminalSeparator(local.back()) &&
      access(parent.empty() ? "." : parent.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(stderr, "qdx-host: cannot write %s as %s (LOCAL is a terminal path, under %s): %s\n",
                 local.c_str(), path.c_str(), RootName(options), ce::ErrnoText(errno).c_str());
    return false;
  }
  return true;
}

// Connects as the options say; false after the line that says why (and disconnected).
bool ConnectToPeer(const AskEntryPoints& lib, LibraryLog& log, const std::string& dotted,
                   uint16_t port, const AskOptions& options) {
  const uint32_t timeout = static_cast<uint32_t>(options.timeout);
  lib.setPortNum(QDX_TRANSPORT_TCP, port);
  if (lib.setNetAddress(dotted.c_str()) != 1) {
    std::fprintf(stderr, "qdx-host: the library refused the address %s\n", dotted.c_str());
    return false;
  }
  lib.setConnectTimeout(timeout);
  lib.registerIndicator(&ShowPercent);
  log.Mark();
  bool connected;
  {
    RefusedPeerNotice refused(log, "the peer at " + dotted + ":" + std::to_string(port), timeout);
    connected = lib.clientConnect() == 1 && lib.waitConnect(timeout) == 1;
  }
  if (!connected) {
    std::string cause = log.LastMessage();
    std::fprintf(stderr, "qdx-host: no connection to %s:%u%s%s\n", dotted.c_str(), unsigned{port},
                 cause.empty() ? "" : ": ", Shown(cause.c_str()).c_str());
    lib.clientDisconnect();
    return false;
  }
  return true;
}

// Runs `command` on the connection and says a failure; the exit code.
int RunConnected(const AskCommand& command, AskRun& run, LibraryLog& log) {
  log.Mark();
  std::optional<int32_t> result = command.run(run);
  if (!result) return 1;
  std::fflush(stdout);
  // Read before disconnecting, which logs lines of its own.
  std::string cause = *result == 1 ? "" : Shown(log.LastMessage().c_str());
  run.lib.clientDisconnect();
  if (*result != 1) {
    const std::string function = command.function != nullptr ? command.function : run.args[0];
    std::fprintf(stderr, "qdx-host: %s failed%s%s\n", function.c_str(), cause.empty() ? "" : ": ", cause.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

bool IsAskCommand(const std::string& name) { return FindAskCommand(name) != nullptr; }

int RunAsk(const std::vector<std::string>& all) {
  AskOptions options;
  std::vector<std::string> positional;
  if (std::optional<int> end = ReadAskOptions(all, &options, &positional)) return *end;
  const AskCommand& command = *FindAskCommand(all[0]);
  if (options.peer.empty()) return Usage("--peer is required");
  if (std::string problem = WordsProblem(command.name, positional); !problem.empty()) return Usage(problem);
  if (!ce::cli::RequireKnownCodePage("qdx-host")) return 1;
  std::vector<std::string> args = positional;
  if (std::string problem = ToTerminalSpelling(command.name, &args); !problem.empty()) return Usage(problem);

  auto endpoint = ce::ParseHostPort(options.peer, {.defaultPort = 2000, .zeroPort = true});
  if (!endpoint) return Usage("bad port in " + options.peer);
  std::string dotted;
  if (!PeerAddressText(endpoint->host, &dotted)) return 1;
  if (!ce::cli::TakeRootOption("qdx-host", options.root)) return 1;
  uint64_t putSize = 0;
  if (command.run == RunPut) {
    std::optional<uint64_t> size = CheckPutSource(positional[0], options);
    if (!size) return 1;
    putSize = *size;
  }
  if (command.run == RunGet && !CheckGetTarget(positional[1], options)) return 1;

  LibraryLog log(options.verbose);
  LibraryBinder library(options.libraryPath, LibraryBinder::BuildCopyUnless(options.libraryGiven));
  AskEntryPoints lib;
  if (!library.loaded() || !lib.Bind(library)) return 1;
  void* called = nullptr;
  if (command.run == RunCallCommand && !library.Bind(args[0].c_str(), &called)) return 1;
  if (!ConnectToPeer(lib, log, dotted, endpoint->port, options)) return 1;

  // Room for the largest answer, resident only as far as the answers reach.
  ce::ZeroedBuffer<uint8_t> buffer = ce::MakeZeroedBuffer<uint8_t>(kAnswerRoom);
  AskRun run{lib, args, options, putSize, called, buffer.get(), log};
  return RunConnected(command, run, log);
}

}  // namespace qdx::host
