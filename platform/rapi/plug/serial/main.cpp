// rapi-serial-link: an older terminal's USB serial line, greeted and handed to pppd.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ce/command_line.h"
#include "ce/option_reader.h"
#include "ce/unique_fd.h"
#include "serial_greeting.h"

namespace {

constexpr const char* kProgram = "rapi-serial-link";
constexpr const char* kUsage =
    "Usage: rapi-serial-link [--local ADDR] [--remote ADDR] [--wait MS] [--pppd PATH] TTY\n"
    "\n"
    "Sets the serial line TTY (an older terminal on USB, e.g. /dev/ttyUSB0) to 115200 baud, waits\n"
    "for the terminal to say CLIENT, answers CLIENTSERVER, and starts pppd on the line: the PC at\n"
    "--local (default 192.168.131.102), the terminal at --remote (default 192.168.131.201).\n"
    "\n"
    "  --wait MS    how long the terminal may take to say CLIENT (default 10000)\n"
    "  --pppd PATH  the pppd to start (default /usr/sbin/pppd)\n"
    "\n"
    "Exit codes: pppd's once it started; 1 the line could not be opened or greeted, 64 wrong\n"
    "command line.\n";

// Opens `tty`, greets the terminal on it within `wait` and hands the line to pppd; returns
// only when that failed, with the exit code.
int GreetAndHandOver(const std::string& tty, std::chrono::milliseconds wait, rapi::serial::PppOptions ppp) {
  ppp.linkName = tty.substr(tty.rfind('/') + 1);
  ce::UniqueFd line(open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  std::string why;
  if (!line) {
    std::perror(tty.c_str());
    return 1;
  }
  if (!rapi::serial::SetLine(line.get(), &why) || !rapi::serial::Greet(line.get(), ce::Deadline::After(wait), &why)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, tty.c_str(), why.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %s: the terminal said CLIENT; starting pppd\n", kProgram, tty.c_str());
  // pppd takes the line as its standard input when no device is named.
  if (dup2(line.get(), STDIN_FILENO) < 0) {
    std::perror("dup2");
    return 1;
  }
  std::vector<std::string> command = rapi::serial::PppCommand(ppp);
  std::vector<char*> args;
  for (std::string& a : command) args.push_back(a.data());
  args.push_back(nullptr);
  execv(args[0], args.data());
  std::fprintf(stderr, "%s: cannot start %s: %s\n", kProgram, args[0], std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion(kProgram, argc, argv)) return 0;
  rapi::serial::PppOptions ppp;
  std::string waitText = "10000";
  ce::cli::OptionReader reader({.ownWords = ce::cli::OwnWords::kAnywhere, .ownWordsName = "the line"});
  reader.Ending({"--help", "-h"})
      .Value({"--local"}, &ppp.local, "ADDR")
      .Value({"--remote"}, &ppp.remote, "ADDR")
      .Value({"--wait"}, &waitText, "MS")
      .Value({"--pppd"}, &ppp.pppd, "a path");
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.problem.empty()) return ce::cli::UsageError(kProgram, read.problem);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (read.words.size() != 1) return ce::cli::UsageError(kProgram, "give one serial line");
  std::optional<long long> wait = ce::cli::ParseDecimal(waitText, 1, 600000);
  if (!wait) return ce::cli::UsageError(kProgram, "--wait takes milliseconds from 1 to 600000");
  return GreetAndHandOver(read.words.front(), std::chrono::milliseconds(*wait), std::move(ppp));
}
