#pragma once
// What a fleet install or check tells at its end: a table for people, JSON for scripts.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fleet_runner.h"

namespace installer {

struct FleetRow {
  std::string endpoint;
  bool installed = false;
  int files = 0;       // files that reached the terminal whole
  int filesTotal = 0;  // files of the distribution
  double seconds = 0;
  std::string failure;  // why it failed; empty when installed
};

// One row per terminal, in list order; `filesTotal` is the size of the distribution.
std::vector<FleetRow> SummaryRows(const std::vector<FleetTerminal>& terminals, int filesTotal);

// Why a worker's install failed: its traces, its status text, else how the worker ended.
std::string FailureText(const FleetTerminal& terminal);

// ENDPOINT RESULT FILES TIME FAILURE, one row per terminal, then a tally line.
void PrintSummaryTable(std::FILE* out, const std::vector<FleetRow>& rows);
// {"model", "installed", "failed", "terminals": [{"endpoint", "result", "files", "files_total",
// "seconds", "failure"}]}
void PrintSummaryJson(std::FILE* out, std::string_view model, const std::vector<FleetRow>& rows);

// --check over a fleet: "ENDPOINT<TAB>present|absent" lines, or {"model", "present", "absent",
// "terminals": [{"endpoint", "present"}]}.
void PrintPresence(std::FILE* out, const std::vector<FleetTerminal>& terminals);
void PrintPresenceJson(std::FILE* out, std::string_view model, const std::vector<FleetTerminal>& terminals);

// `text` as a JSON string, quotes included; each byte that is no part of well-formed UTF-8
// becomes U+FFFD, so the JSON is UTF-8 whatever the text held.
std::string JsonString(std::string_view text);

}  // namespace installer
