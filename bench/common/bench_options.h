#pragma once
// A benchmark's command line, read as every program of the suite reads its own: a table of
// options, --help and --version, and exit code 64 with one line for a wrong argument.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ce/command_line.h"
#include "ce/option_reader.h"

namespace bench_options {

using ce::cli::OptionReader;

// A whole decimal count from `min` to `max`.
template <typename Int>
OptionReader::ValueAction Count(std::string name, long long min, long long max, Int* into) {
  return [name, min, max, into](const std::string& value) {
    std::optional<long long> n = ce::cli::ParseDecimal(value, min, max);
    if (!n) return name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    *into = static_cast<Int>(*n);
    return std::string();
  };
}

inline bool ParseNumber(const std::string& text, double min, double max, double* out) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= min && value <= max)) return false;
  *out = value;
  return true;
}

// A number (fractions allowed) from `min` to `max`.
inline OptionReader::ValueAction Number(std::string name, double min, double max, double* into) {
  return [name, min, max, into](const std::string& value) {
    return ParseNumber(value, min, max, into) ? std::string() : name + " takes a number from " +
                                                                   std::to_string(min) + " to " + std::to_string(max);
  };
}

// Numbers separated by commas, each from `min` to `max`.
inline OptionReader::ValueAction List(std::string name, double min, double max, std::vector<double>* into) {
  return [name, min, max, into](const std::string& value) {
    std::vector<double> values;
    std::stringstream in(value);
    for (std::string item; std::getline(in, item, ',');) {
      double number = 0;
      if (!ParseNumber(item, min, max, &number)) return name + " takes numbers separated by commas";
      values.push_back(number);
    }
    if (values.empty()) return name + " takes numbers separated by commas";
    *into = std::move(values);
    return std::string();
  };
}

// Reads the command line with `reader` (the benchmark's own options), adding --help, -h and
// --version. Nothing when the benchmark is to run; else the exit code: 0 after --help or
// --version, 64 after a wrong argument.
inline std::optional<int> Read(std::string_view program, const char* usage, OptionReader& reader, int argc,
                               char** argv) {
  reader.Ending({"--help", "-h", "--version"});
  const ce::cli::OptionsRead read = reader.Read(argc, argv);
  if (!read.problem.empty()) return ce::cli::UsageError(program, read.problem);
  if (read.ending == "--version") {
    std::printf("%s\n", ce::cli::VersionLine(program).c_str());
    return 0;
  }
  if (!read.ending.empty()) {
    std::fputs(usage, stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace bench_options
