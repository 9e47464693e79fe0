// cpanel: a control-panel host. Lists an applet's entries, or opens one.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "ce/command_line.h"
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

bool ParseIndex(const char* text, int* index) {
  std::optional<long long> value = ce::cli::ParseDecimal(text, 0, 0x7FFFFFFF);
  if (value) *index = static_cast<int>(*value);
  return value.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  if (ce::cli::AnswerVersion("cpanel", argc, argv)) return 0;
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool list = argc == 2;
  bool open = argc == 4 && std::string(argv[2]) == "open";
  if (argc < 2) return ce::cli::UsageError("cpanel", "no applet given");
  if (first.starts_with("-")) return ce::cli::UsageError("cpanel", "unknown option " + first);
  if (!list && !open) return ce::cli::UsageError("cpanel", "expected APPLET.so or APPLET.so open N");

  cpanel::AppletHost host;
  std::string error;
  if (!host.Load(argv[1], &error) || !host.Start(&error)) return Fail(error);

  if (list) {
    for (int i = 0; i < host.EntryCount(); ++i) {
      auto info = host.Inquire(i);
      if (!info) return Fail("the applet gave no information for entry " + std::to_string(i));
      std::printf("%d\t%s\t%s\t%u\n", i, info->name.c_str(), info->description.c_str(),
                  static_cast<unsigned>(info->appData));
    }
    return 0;
  }

  int index = 0;
  if (!ParseIndex(argv[3], &index)) return Fail(std::string("not an entry index: ") + argv[3]);
  if (index >= host.EntryCount()) {
    return Fail("the applet has " + std::to_string(host.EntryCount()) + " entries; no entry " +
                std::to_string(index));
  }
  int32_t result = host.Open(index);
  if (result == 0) {
    std::printf("entry %d: started\n", index);
    return 0;
  }
  std::printf("entry %d: not started (result %d)\n", index, static_cast<int>(result));
  return 1;
}
