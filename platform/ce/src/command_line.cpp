#include "ce/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ce/code_page.h"
#include "ce/user_text.h"

#ifndef ORVEL_VERSION
#error "ORVEL_VERSION comes from the build's project version"
#endif

namespace ce::cli {

bool TakeRootOption(std::string_view program, const std::string& folder) {
  if (folder.empty()) return true;
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "%.*s: --root %s is not a folder\n", static_cast<int>(program.size()),
                 program.data(), folder.c_str());
    return false;
  }
  setenv("CE_ROOT", folder.c_str(), 1);
  return true;
}

int UsageError(std::string_view program, std::string_view problem) {
  std::fprintf(stderr, "%.*s: %.*s (see --help)\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(problem.size()), problem.data());
  return kExitUsage;
}

// The whole text must be a number within min..max, both included: "+5" gives 5, while "+-5",
// "12x", an empty text and a value too large for long long give nothing.
std::optional<long long> ParseDecimal(std::string_view text, long long min, long long max) {
  // from_chars takes a minus but no plus.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

bool RequireKnownCodePage(std::string_view program) {
  if (AnsiCodePageKnown()) return true;
  std::fprintf(stderr, "%.*s: CE_ACP=\"%s\" names no code page iconv knows (e.g. CP1251)\n",
               static_cast<int>(program.size()), program.data(), AnsiCodePageName().c_str());
  return false;
}

// The flag wins, then a non-empty variable, where just "0" means no. With neither, output is
// verbose when stderr is not a terminal, such as a log file.
bool VerboseWanted(bool flag, const char* variable) {
  if (flag) return true;
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return std::strcmp(value, "0") != 0;
  return isatty(STDERR_FILENO) != 1;
}

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + ORVEL_VERSION;
}

bool AnswerVersion(std::string_view program, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s\n", VersionLine(program).c_str());
      return true;
    }
  }
  return false;
}

}  // namespace ce::cli
