// cpanel: a control-panel host. Lists an applet's entries, or opens one.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ce/command_line.h"
#include "ce/errno_text.h"
#include "ce/option_reader.h"
#include "cpanel/applet_host.h"

namespace {

constexpr char kUsage[] =
    "usage: cpanel APPLET.so            list the applet's entries\n"
    "       cpanel APPLET.so open N     open entry N\n"
    "\n"
    "Lists one entry per line: index, name, description and icon id, tab-separated.\n"
    "Opening reports the applet's result; the exit code is 0 when the entry's program\n"
    "started, 1 when it did not, 2 on any other error, 64 for a wrong command line. Terminal\n"
    "paths resolve under $CE_ROOT.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "cpanel: %s\n", message.c_str());
  return 2;
}

// The upper limit is the largest 32-bit int, so the cast loses nothing; on failure the index is
// left alone.
bool ParseIndex(const std::string& text, int* index) {
  std::optional<long long> value = ce::cli::ParseDecimal(text, 0, 0x7FFFFFFF);
  if (value) *index = static_cast<int>(*value);
  return value.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("cpanel", argc, argv)) return 0;
  // The applet comes first; only a first word such as -x is taken for an option.
  ce::cli::OptionReader reader({.ownWords = ce::cli::OwnWords::kAfter, .optionPrefix = "-"});
  reader.Ending({"--help", "-h"});
  ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.ending.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::vector<std::string>& words = read.words;
  if (!read.problem.empty()) return ce::cli::UsageError("cpanel", read.problem);
  if (words.empty()) return ce::cli::UsageError("cpanel", "no applet given");
  bool list = words.size() == 1;
  bool open = words.size() == 3 && words[1] == "open";
  if (!list && !open) return ce::cli::UsageError("cpanel", "expected APPLET.so or APPLET.so open N");

  int index = 0;
  if (open && !ParseIndex(words[2], &index)) {
    return ce::cli::UsageError("cpanel", "not an entry index: " + words[2]);
  }

  cpanel::AppletHost host;
  std::string error;
  if (!host.Load(words[0], &error) || !host.Start(&error)) return Fail(error);

  if (list) {
    for (int i = 0; i < host.EntryCount(); ++i) {
      auto info = host.Inquire(i);
      if (!info) return Fail("the applet gave no information for entry " + std::to_string(i));
      std::printf("%d\t%s\t%s\t%u\n", i, info->name.c_str(), info->description.c_str(),
                  info->appData);
    }
    return 0;
  }

  if (index >= host.EntryCount()) {
    return Fail("the applet has " + std::to_string(host.EntryCount()) + " entries; no entry " +
                std::to_string(index));
  }
  std::optional<cpanel::EntryInfo> info = host.Inquire(index);
  errno = 0;
  int32_t result = host.Open(index);
  const int cause = errno;
  if (result == 0) {
    std::printf("entry %d: started\n", index);
    return 0;
  }
  std::printf("entry %d: not started (result %d)\n", index, result);
  std::fflush(stdout);
  // The applet tells only its result; why its program did not start is its last error.
  const char* root = std::getenv("CE_ROOT");
  std::fprintf(stderr, "cpanel: entry %d (%s) did not start its program: %s (terminal paths under %s)\n",
               index, info ? info->name.c_str() : "?",
               cause != 0 ? ce::ErrnoText(cause).c_str() : "the applet gave no reason",
               root != nullptr && *root != 0 ? root : "/, CE_ROOT unset");
  return 1;
}
