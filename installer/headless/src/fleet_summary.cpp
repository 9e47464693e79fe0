#include "fleet_summary.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ce/utf8_sequence.h"
#include "installer/install_workflow.h"

namespace installer {
namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

std::string Files(const FleetRow& row) { return std::to_string(row.files) + "/" + std::to_string(row.filesTotal); }

// A table cell stays on its line.
std::string Cell(std::string text) {
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there,
  // compare below 0x20 and be blanked.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

}  // namespace

// Traces and status error come first, joined by "; ". The worker's last error line is used only
// when both are empty, and the fixed text only when that is empty too.
std::string FailureText(const FleetTerminal& terminal) {
  std::string text = terminal.progress.FailureTraces();
  if (!terminal.progress.statusError.empty()) text += (text.empty() ? "" : "; ") + terminal.progress.statusError;
  if (text.empty()) text = terminal.workerError;
  if (text.empty()) text = kInstallFailedText;
  if (terminal.signal != 0) {
    // The name comes without its prefix, "KILL" for signal 9, and is null for a number that has no
    // name; that one is shown in digits.
    const char* name = sigabbrev_np(terminal.signal);
    text = "worker ended by " + (name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(terminal.signal)) +
           "; " + text;
  }
  return text;
}

std::vector<FleetRow> SummaryRows(const std::vector<FleetTerminal>& terminals, int filesTotal) {
  std::vector<FleetRow> rows;
  for (const FleetTerminal& t : terminals) {
    FleetRow row;
    row.endpoint = t.endpoint;
    row.installed = t.Succeeded();
    row.files = t.progress.filesWhole;
    row.filesTotal = filesTotal;
    row.seconds = std::chrono::duration<double>(t.time).count();
    if (!row.installed) row.failure = FailureText(t);
    rows.push_back(std::move(row));
  }
  return rows;
}

void PrintSummaryTable(std::FILE* out, const std::vector<FleetRow>& rows) {
  // Widths are measured over all rows before the first line goes out, starting from the headings
  // so that these fit as well.
  size_t endpointWidth = std::strlen("ENDPOINT"), filesWidth = std::strlen("FILES");
  for (const FleetRow& row : rows) {
    endpointWidth = std::max(endpointWidth, row.endpoint.size());
    filesWidth = std::max(filesWidth, Files(row).size());
  }
  auto line = [&](const std::string& endpoint, const char* result, const std::string& files, const std::string& time,
                  const std::string& failure) {
    // The subtraction is unsigned and would wrap for an endpoint longer than the measured width,
    // so a line may only get values that were measured above.
    std::string text = endpoint + std::string(endpointWidth - endpoint.size() + 2, ' ');
    // Eleven is the longest result, "installed" with 9 characters, plus a gap of two; "failed"
    // gets 5 spaces.
    text += result + std::string(11 - std::strlen(result), ' ');
    text += files + std::string(filesWidth - files.size() + 2, ' ');
    text += time;
    // The time column is nine wide: "12.34 s" has 7 characters and gets 2 spaces. A time that
    // fills the column still gets one, so the failure never touches it.
    if (!failure.empty()) text += std::string(time.size() < 9 ? 9 - time.size() : 1, ' ') + failure;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fprintf(out, "%s\n", text.c_str());
  };
  line("ENDPOINT", "RESULT", "FILES", "TIME", "FAILURE");
  size_t installed = 0;
  for (const FleetRow& row : rows) {
    line(row.endpoint, row.installed ? "installed" : "failed", Files(row), Seconds(row.seconds), Cell(row.failure));
    installed += row.installed ? 1 : 0;
  }
  std::fprintf(out, "%zu of %zu installed, %zu failed\n", installed, rows.size(), rows.size() - installed);
  std::fflush(out);
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else if (byte >= 0x80) {
      // Names come from the file system as bytes; JSON is UTF-8.
      size_t length = ce::Utf8SequenceLength(text.substr(at));
      if (length == 0) {
        json += "\uFFFD";
        ++at;
      } else {
        json += text.substr(at, length);
        at += length;
      }
      continue;
    } else {
      json += c;
    }
    ++at;
  }
  return json + "\"";
}

void PrintSummaryJson(std::FILE* out, std::string_view model, const std::vector<FleetRow>& rows) {
  size_t installed = static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const FleetRow& r) { return r.installed; }));
  std::fprintf(out, "{\"model\": %s, \"installed\": %zu, \"failed\": %zu, \"terminals\": [", JsonString(model).c_str(),
               installed, rows.size() - installed);
  // The comma goes in front of each object but the first, so none trails the last and an empty
  // list still gives a valid array.
  for (size_t i = 0; i < rows.size(); ++i) {
    const FleetRow& row = rows[i];
    std::fprintf(out,
                 "%s\n  {\"endpoint\": %s, \"result\": \"%s\", \"files\": %d, \"files_total\": %d, "
                 "\"seconds\": %.3f, \"failure\": %s}",
                 i == 0 ? "" : ",", JsonString(row.endpoint).c_str(), row.installed ? "installed" : "failed", row.files,
                 row.filesTotal, row.seconds, JsonString(row.failure).c_str());
  }
  std::fprintf(out, "\n]}\n");
  std::fflush(out);
}

void PrintPresence(std::FILE* out, const std::vector<FleetTerminal>& terminals) {
  for (const FleetTerminal& t : terminals)
    std::fprintf(out, "%s\t%s\n", t.endpoint.c_str(), t.Succeeded() ? "present" : "absent");
  std::fflush(out);
}

// Succeeded needs a finished worker with exit status 0, so a worker that crashed or never started
// counts as absent.
void PrintPresenceJson(std::FILE* out, std::string_view model, const std::vector<FleetTerminal>& terminals) {
  size_t present = static_cast<size_t>(
      std::count_if(terminals.begin(), terminals.end(), [](const FleetTerminal& t) { return t.Succeeded(); }));
  std::fprintf(out, "{\"model\": %s, \"present\": %zu, \"absent\": %zu, \"terminals\": [", JsonString(model).c_str(),
               present, terminals.size() - present);
  for (size_t i = 0; i < terminals.size(); ++i)
    std::fprintf(out, "%s\n  {\"endpoint\": %s, \"present\": %s}", i == 0 ? "" : ",",
                 JsonString(terminals[i].endpoint).c_str(), terminals[i].Succeeded() ? "true" : "false");
  std::fprintf(out, "\n]}\n");
  std::fflush(out);
}

}  // namespace installer
