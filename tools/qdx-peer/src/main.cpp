// qdx-peer: the PC side of the exchange. Waits for a terminal that runs ServerQDX, then drives
// it through a list of commands.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ce/command_line.h"
#include "ce/errno_text.h"
#include "ce/host_port.h"
#include "ce/infrared_medium.h"
#include "ce/option_reader.h"
#include "ce/unique_fd.h"
#include "file_copy.h"
#include "many_files.h"
#include "interruption.h"
#include "peer_link.h"
#include "peer_media.h"
#include "serve_mode.h"
#include "terminal_session.h"

namespace {

// The drive half of the help, which Help() prints ahead of the serve half. The defaults quoted in
// it are plain text, while the code takes them from DriveOptions and the constants named there, so
// a changed default has to be changed in both places.
const char kUsage[] =
    "usage: qdx-peer drive [--listen ADDRESS:PORT | --serial DEVICE | --infrared ID]\n"
    "                      [--allow ADDR[/BITS]]... [--wait SECONDS] [--timeout SECONDS]\n"
    "                      [--window BYTES] [--max-entries N] [--force] COMMAND...\n"
    "\n"
    "Listens (default 127.0.0.1:2000) for a terminal that runs ServerQDX, greets it with\n"
    "\"CONNECT\", runs the commands in order and ends with \"Disconnect\". Terminal paths use \\\n"
    "or /, e.g. \\FlashDisk\\data.txt.\n"
    "\n"
    "commands:\n"
    "  ls PATTERN            list the files matching PATTERN (\\folder\\*.txt)\n"
    "  get REMOTE LOCAL      copy a terminal file to this machine\n"
    "  get REMOTE... FOLDER  copy several terminal files, or the files a pattern of the\n"
    "                        terminal's own rules matches (\\FlashDisk\\*.txt), into a folder\n"
    "  put LOCAL REMOTE      copy a file to the terminal (replacing it)\n"
    "  put [-r] LOCAL... FOLDER\n"
    "                        copy several files into a terminal folder; -r copies folders\n"
    "                        with all they hold, into folders the terminal has already (a\n"
    "                        terminal that answers cannot make folders)\n"
    "  rm PATH               delete a terminal file\n"
    "  mv OLD NEW            rename or move a terminal file\n"
    "  len PATH              print a terminal file's length\n"
    "  trim PATH LENGTH      cut a terminal file to LENGTH bytes\n"
    "  version               print the terminal's server version, type and block size\n"
    "  free PATH             print the free space the terminal reports\n"
    "  getfuture KEY         print a named value of the terminal's application\n"
    "  setfuture KEY VALUE   set a named value\n"
    "  print TEXT            show a message on the terminal\n"
    "  clear                 clear the terminal's screen\n"
    "\n"
    "options:\n"
    "  --listen ADDRESS:PORT where to wait for the terminal; port 0 picks a free one\n"
    "  --allow ADDR[/BITS]   who may connect over TCP: an IPv4 or IPv6 address or network,\n"
    "                        e.g. 192.168.1.0/24; repeatable; \"any\" lets everyone (with a\n"
    "                        warning). Nothing asks for a password, so listening beyond\n"
    "                        loopback needs it (exit code 64 without). Anyone else is\n"
    "                        disconnected before a byte is read and named on standard error\n"
    "                        (once a minute per address)\n"
    "  --serial DEVICE       meet the terminal on a serial line (115200 baud 8N1) instead;\n"
    "                        \"pty\" makes a pseudo-terminal and prints the device for the\n"
    "                        terminal's CE_COMn (start the terminal first on a real line)\n"
    "  --infrared ID         come into the stand-in infrared range ($CE_IRDA_DIR, default\n"
    "                        /tmp/ce-irda) as device ID (8 hex digits) offering\n"
    "                        \"QDX Server v1.00\", and wait for the terminal there\n"
    "  --wait SECONDS        give up if no terminal comes (default: wait without limit)\n"
    "  --timeout SECONDS     wait for each answer at most this long (default 30)\n"
    "  --window BYTES        get and put over TCP keep at most this many bytes of block\n"
    "                        requests in flight, as the round trip and the rate need\n"
    "                        (default 67108864; below 50000, one block at a time as on\n"
    "                        serial and infrared)\n"
    "  --force               put names the terminal's listing cannot carry (over 239 bytes in\n"
    "                        its code page) with a warning instead of refusing them\n"
    "  --max-entries N       ls and get PATTERN give up, exit code 1, after N entries of a\n"
    "                        listing (default 1000000), for a terminal whose listing never\n"
    "                        ends\n"
    "\n"
    "Ctrl+C or SIGTERM stops a copy at its next block and removes what it wrote (on the\n"
    "terminal through DeleteFile); the terminal still gets \"Disconnect\". A second one ends\n"
    "at once.\n"
    "A copy of several files names each file that fails on standard error and goes on with\n"
    "the others; the command fails at the end. After their first two paths, get and put take\n"
    "every word up to the next command's name (write ./ls for a file named ls). A word that\n"
    "starts with -- goes after a lone --, which ends the options: drive -- print -- or\n"
    "drive ls x -- print --x. An option and its value may also be one word: --wait=5.\n"
    "\n"
    "The address actually listened on is printed to standard error as\n"
    "\"qdx-peer: listening on ADDRESS:PORT\".\n"
    "Exit codes: 0 every command succeeded, 1 no terminal came or a command failed (the rest\n"
    "are not run), 64 wrong command line.\n";

constexpr int kExitUsage = ce::cli::kExitUsage;

// Hands back the exit code of ce::cli::UsageError, so a caller reports the problem and ends in one
// statement: return Usage(...).
int Usage(const std::string& problem) { return ce::cli::UsageError("qdx-peer", problem); }

// Takes 0 to 31,536,000 seconds (365 days), a range that fits an int, so the cast loses nothing.
// *out keeps its old value when the text is refused. Zero passes here; an option for which it
// makes no sense has to refuse it itself, as --timeout does.
bool ParseSeconds(const std::string& text, int* out) {
  std::optional<long long> value = ce::cli::ParseDecimal(text, 0, 86400 * 365);
  if (value) *out = static_cast<int>(*value);
  return value.has_value();
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs("\n", stdout);
  std::fputs(qdx::peer::kServeUsage, stdout);
  return 0;
}

// A copy of many files is named by its target; each file has told its own failure.
std::string Describe(const qdx::peer::Command& c) {
  // Up to two arguments are shown in full, as in "get \a.txt out"; with three or more only the
  // last one is, so "put -r a b \Card" is reported as "put -r ... \Card".
  std::string text = c.name + (c.recursive ? " -r" : "");
  if (c.args.size() > 2) return text + " ... " + c.args.back();
  for (const auto& a : c.args) text += " " + a;
  return text;
}

// What drive is told.
struct DriveOptions {
  std::string endpoint = "127.0.0.1:2000";
  // Empty serial and infrared fields mean TCP. The endpoint inside it is filled in by RunDrive,
  // from the field above.
  qdx::peer::LinkChoice choice;
  // Zero stands for no limit here, unlike answerSeconds, which the option reader keeps above zero.
  int waitSeconds = 0;
  int answerSeconds = 30;
  ce::PeerAllowList allowed{"qdx-peer"};
  uint32_t windowBytes = qdx::kDefaultWindowBytes;
  long long maxEntries = qdx::peer::kDefaultMaxEntries;
  bool forceLongNames = false;
};

// The options into *o and the commands' words into *words; an exit code when the program
// ends here.
std::optional<int> ReadDriveOptions(const std::vector<std::string>& args, DriveOptions* o,
                                    std::vector<std::string>* words) {
  ce::cli::OptionReader options({.ownWords = ce::cli::OwnWords::kAfter, .ownWordsName = "the commands"});
  // Each handler answers with the complaint about its value, or with no text once it has stored
  // it. Handlers write straight into *o, so after a usage error *o may be partly filled; the
  // caller ends the program then and does not use it.
  options.Ending({"--help", "-h"})
      .Value({"--listen"}, [&](const std::string& value) {
        // There is no default port, so a value has to name one, and port 0 is let through because
        // it asks for a free port.
        auto parsed = ce::ParseHostPort(value, {.defaultPort = std::nullopt, .zeroPort = true});
        sockaddr_in address{};
        // An empty host is every address, as bind takes it (then --allow is needed).
        if (!parsed || (!parsed->host.empty() && !ce::Ipv4Address(*parsed, &address))) {
          return std::string("--listen takes ADDRESS:PORT with a dotted IPv4 address");
        }
        // The parsed address was only a check. The text itself is kept, and the link gets it later
        // in RunDrive.
        o->endpoint = value;
        return std::string();
      })
      .Flag({"--force"}, &o->forceLongNames)
      .Value({"--serial"}, &o->choice.serial)
      .Value({"--infrared"}, [&](const std::string& value) {
        // The device id is parsed only to refuse a malformed one early; what is passed on is the
        // text.
        ce::InfraredDeviceId device;
        if (!ce::ParseInfraredDeviceName(value, &device)) {
          return "--infrared takes a device id of 8 hex digits, got \"" + value + "\"";
        }
        o->choice.infrared = value;
        return std::string();
      })
      .Value({"--allow"}, [&](const std::string& value) {
        std::string why;
        return o->allowed.Add(value, &why) ? std::string() : why;
      })
      .Value({"--wait"}, [&](const std::string& value) {
        return ParseSeconds(value, &o->waitSeconds) ? std::string() : "--wait takes seconds";
      })
      .Value({"--window"}, [&](const std::string& value) {
        // The upper bound is the largest uint32_t, so 4294967295 is taken and 4294967296 is
        // refused rather than wrapped to 0 by the cast below.
        std::optional<long long> bytes = ce::cli::ParseDecimal(value, 0, 0xFFFFFFFFll);
        if (!bytes) return std::string("--window takes bytes");
        o->windowBytes = static_cast<uint32_t>(*bytes);
        return std::string();
      })
      .Value({"--max-entries"}, [&](const std::string& value) {
        std::optional<long long> count = ce::cli::ParseDecimal(value, 1, 1000000000ll);
        if (!count) return std::string("--max-entries takes a count");
        o->maxEntries = *count;
        return std::string();
      })
      .Value({"--timeout"}, [&](const std::string& value) {
        // ParseSeconds lets 0 through, as --wait needs it for "no limit", so the zero is refused
        // separately here.
        if (!ParseSeconds(value, &o->answerSeconds) || o->answerSeconds == 0) {
          return std::string("--timeout takes a positive number of seconds");
        }
        return std::string();
      });
  // Reading starts at index 1 because args[0] is the word "drive".
  ce::cli::OptionsRead read = options.Read(args, 1);
  if (!read.problem.empty()) return Usage(read.problem);
  if (!read.ending.empty()) return Help();
  *words = std::move(read.words);
  return std::nullopt;
}

// A lone file to send that cannot be sent, or a lone file to fetch whose target cannot be
// made, fails before anyone waits for a terminal. (Of several files, each is named when its
// turn comes and the others still go.) False after the line that names it.
bool LocalSidesReady(const std::vector<qdx::peer::Command>& commands) {
  std::string error;
  for (const auto& c : commands) {
    // Only a get of one plain file is checked. With a pattern or with several sources the last
    // word is a folder, which ManyFiles::Get checks itself.
    if (c.name == "get" && c.args.size() == 2 && !qdx::peer::IsPattern(c.args[0])) {
      std::error_code ec;
      const std::filesystem::path target(c.args[1]);
      // A bare name has no parent part, so "out.txt" is checked against "." and "dir/out.txt"
      // against "dir".
      const std::filesystem::path parent = target.has_parent_path() ? target.parent_path() : ".";
      // The folder is what has to be writable, not an existing target: the fetched file is written
      // beside the target and then renamed over it, which needs write and search rights on the
      // folder. A target that is itself a folder passes without this test.
      if (!std::filesystem::is_directory(target, ec) && access(parent.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "qdx-peer: %s: %s\n", Describe(c).c_str(),
                     ce::ErrnoText("cannot write " + c.args[1], errno).c_str());
        return false;
      }
    }
    if (c.name != "put" || c.recursive || c.args.size() != 2) continue;
    uint64_t size = 0;
    // The descriptor serves only as the test. The temporary UniqueFd closes it again at the end of
    // the condition, and the size is not used here.
    if (!ce::UniqueFd(qdx::peer::OpenPutSource(c.args[0], &size, &error))) {
      std::fprintf(stderr, "qdx-peer: %s: %s\n", Describe(c).c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

// Greets the terminal, runs the commands until one fails or an interruption comes, and lets
// the terminal go as it expects. The exit code.
int RunSession(qdx::peer::PeerLink& link, const DriveOptions& o,
               const std::vector<qdx::peer::Command>& commands) {
  std::string error;
  qdx::peer::TerminalSession session(link, o.windowBytes, o.maxEntries, o.forceLongNames);
  // Nothing is half done while the greeting waits: a signal then ends the program at once.
  if (!session.Greet()) return 1;
  // From here on the terminal may hold a half-written file, so a first signal is only noted, and
  // the copy under way gets the chance to clean up on both sides.
  qdx::peer::DeferInterruptions(true);
  int status = 0;
  for (const auto& c : commands) {
    // The first failure ends the list, since later commands may build on earlier ones, but the
    // farewell below is still sent.
    if (!session.Run(c, &error)) {
      std::fprintf(stderr, "qdx-peer: %s: %s\n", Describe(c).c_str(), error.c_str());
      status = 1;
      break;
    }
    // Flushed after each command, so that with redirected output the results already obtained come
    // out before a later command's error line or a sudden end by a second signal.
    std::fflush(stdout);
    // A command can succeed although a signal came while it ran; without this test the next
    // command would still start.
    if (qdx::peer::Interruption() != 0) break;
  }
  // Interrupted or not, the terminal is let go as it expects.
  if (!session.Farewell(&error)) {
    std::fprintf(stderr, "qdx-peer: %s\n", error.c_str());
    status = 1;
  }
  std::fflush(stdout);
  // Has to come last: after a signal this does not return, and ending by a signal does not flush
  // stdio, so both the farewell and the flush must be done before. Without a signal it does
  // nothing and the status is returned.
  qdx::peer::EndIfInterrupted();
  return status;
}

// Whatever can be judged on this machine is judged first: options, code page, command words, local
// files. Only then is a link set up and a terminal waited for, so a typing error does not show up
// after a long wait.
int RunDrive(const std::vector<std::string>& args) {
  DriveOptions o;
  std::vector<std::string> words;
  // The test is whether a code is present, not its value: --help gives an optional holding 0,
  // which still counts as true and ends the program here with success.
  if (std::optional<int> end = ReadDriveOptions(args, &o, &words)) return *end;
  if (!ce::cli::RequireKnownCodePage("qdx-peer")) return 1;

  std::vector<qdx::peer::Command> commands;
  std::string problem;
  // Parsing starts at index 0, since the option reader has already separated the commands' words
  // from the subcommand and the options.
  if (!qdx::peer::ParseCommands(words, 0, &commands, &problem)) return Usage(problem);
  if (commands.empty()) return Usage("no commands given");
  if (!LocalSidesReady(commands)) return 1;

  qdx::peer::PeerLink link;
  link.set_answer_timeout_seconds(o.answerSeconds);
  if (!o.choice.serial.empty() && !o.choice.infrared.empty()) {
    return Usage("--serial and --infrared are alternatives");
  }
  o.choice.endpoint = o.endpoint;
  if (o.choice.serial.empty() && o.choice.infrared.empty()) {
    // The link is given the address of the list inside o. As o is declared before link, it is
    // destroyed after it, so the list is there for the link's whole life. On serial and infrared
    // links the list is not handed over at all.
    link.set_allowed(&o.allowed);
    if (!link.MayListenOn(o.endpoint)) return kExitUsage;
  }
  // Installed before the wait. Until RunSession turns deferral on, the handler ends the program at
  // once, so Ctrl+C works while no terminal has come.
  qdx::peer::CatchInterruptions();
  std::string error;
  if (!qdx::peer::MeetTerminal(link, o.choice, o.waitSeconds, &error)) {
    std::fprintf(stderr, "qdx-peer: %s\n", error.c_str());
    return 1;
  }
  return RunSession(link, o, commands);
}

// Drops the subcommand's own name before passing the words on, whereas RunDrive keeps it and
// starts reading at index 1. The first element exists, because main has just compared it.
int ServeSubcommand(const std::vector<std::string>& args) {
  if (!ce::cli::RequireKnownCodePage("qdx-peer")) return 1;
  return qdx::peer::RunServe(std::vector<std::string>(args.begin() + 1, args.end()));
}

struct Subcommand {
  const char* name;
  int (*run)(const std::vector<std::string>& args);  // args[0] is the subcommand
};

// main compares the first word with these names exactly and in order. A new subcommand needs a row
// here and its name in the error text at the end of main.
const Subcommand kSubcommands[] = {
    {"serve", ServeSubcommand},
    {"drive", RunDrive},
};

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("qdx-peer", argc, argv)) return 0;
  // The program's name is left out, so args[0] is the subcommand.
  std::vector<std::string> args(argv + 1, argv + argc);
  // Help where an option may stand; among the commands -h is a word like any other.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) return Help();
  for (const Subcommand& subcommand : kSubcommands) {
    if (!args.empty() && args[0] == subcommand.name) return subcommand.run(args);
  }
  // Reached both with no arguments at all and with an unknown first word.
  return Usage("expected the subcommand \"drive\" or \"serve\"");
}
