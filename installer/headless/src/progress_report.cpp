/*
 * Writes and reads a line protocol: the first word is the kind, the rest after one space is free
 * text. ProgressReportView sends install events through Line to a descriptor, and
 * TerminalProgress::Take applies such a line to its counters and texts. The kinds are spelled out
 * in both halves and have to match, since Take drops one it does not know.
 */
#include "progress_report.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "ce/descriptor_io.h"
#include "installer/trace.h"

namespace installer {
namespace {

// The probe's trace of success; it says nothing about a failure.
constexpr std::string_view kConnectedTrace = "ТСД Доступен";

// Texts travel on one line each.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line;
}

}  // namespace

void ProgressReportView::Line(std::string_view kind, std::string_view text) {
  std::string line(kind);
  // Line breaks inside the text have to go, or the reader would take the remainder for a line of
  // its own.
  if (!text.empty()) line += " " + OneLine(text);
  line += '\n';
  // A fleet that went away leaves nobody to tell; the install goes on regardless.
  ce::WriteAll(fd_, line);
}

void ProgressReportView::Show() { Line("show", ""); }
void ProgressReportView::SetPosition(int position) { Line("position", std::to_string(position)); }
void ProgressReportView::FileCopied(bool whole) { Line("file", whole ? "whole" : "broken"); }
void ProgressReportView::ShowStatusError(const std::string& text) { Line("error", text); }
void ProgressReportView::SetProgressText(const std::string& text) { Line("text", text); }
void ProgressReportView::Trace(std::string_view framedLine) { Line("trace", UnframeTrace(framedLine)); }

void TerminalProgress::Take(std::string_view line) {
  size_t space = line.find(' ');
  // Without a space the length is npos and the whole line is the kind, as with "show".
  std::string_view kind = line.substr(0, space);
  std::string_view text = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  if (kind == "show") {
    shown = true;
  } else if (kind == "position") {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "50" is taken; "50x", "101" and an empty text leave the previous position standing.
    if (ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 100) position = value;
  } else if (kind == "file") {
    (text == "whole" ? filesWhole : filesBroken) += 1;
  } else if (kind == "trace") {
    traces.emplace_back(text);
  } else if (kind == "text") {
    progressText = text;
  } else if (kind == "error") {
    statusError = text;
  }
}

std::string TerminalProgress::FailureTraces() const {
  std::vector<std::string_view> seen;
  std::string joined;
  for (const std::string& trace : traces) {
    if (trace == kConnectedTrace) continue;
    bool again = false;
    for (std::string_view s : seen) again = again || s == trace;
    if (again) continue;
    // The views point into `traces`, which does not change during the loop. Traces A, B, A give
    // "A; B".
    seen.push_back(trace);
    if (!joined.empty()) joined += "; ";
    joined += trace;
  }
  return joined;
}

}  // namespace installer
