#pragma once
// What every program of the suite says on its command line: a wrong argument in one line, and
// its version.

#include <optional>
#include <string>
#include <string_view>

namespace ce::cli {

// sysexits' EX_USAGE: the command line was wrong.
constexpr int kExitUsage = 64;

// Prints "PROGRAM: PROBLEM (see --help)" on standard error and returns kExitUsage.
int UsageError(std::string_view program, std::string_view problem);

// TEXT as a decimal number from MIN to MAX: digits after an optional sign, nothing else (no
// space, no base prefix); nullopt for anything else or a number out of range.
std::optional<long long> ParseDecimal(std::string_view text, long long min, long long max);

// False, after one line on standard error, when iconv does not know $CE_ACP: every name to
// and from the terminal would be lost without a word.
bool RequireKnownCodePage(std::string_view program);

// Whether a program shows its developer lines (traces, a line per session): yes with -v
// (FLAG), else as $VARIABLE says ("0" no, any other value yes), else only when standard error
// is no terminal: a log file keeps them, a person at a console is spared them.
bool VerboseWanted(bool flag, const char* variable);

// A --root FOLDER that stands for the terminal's "\": $CE_ROOT becomes FOLDER. False, after
// "PROGRAM: --root FOLDER is not a folder" on standard error, when it is none. An empty FOLDER
// (no --root) leaves $CE_ROOT as it was.
bool TakeRootOption(std::string_view program, const std::string& folder);

// "PROGRAM VERSION", the version of the build.
std::string VersionLine(std::string_view program);

// When ARGV holds --version: prints the version line on standard output and returns true.
bool AnswerVersion(std::string_view program, int argc, char** argv);

}  // namespace ce::cli
