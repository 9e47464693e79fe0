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
void ProgressReportView::BytesSent(uint64_t done, uint64_t total) {
  // A line a block would flood the pipe on a fast link; a tenth of a percent is all a row shows.
  uint64_t perMille = total == 0 ? 1000 : done * 1000 / total;
  if (perMille == lastPerMille_ && done != total) return;
  lastPerMille_ = perMille;
  Line("bytes", std::to_string(done) + " " + std::to_string(total));
}

void ProgressReportView::ShowStatusError(const std::string& text) { Line("error", text); }
void ProgressReportView::SetProgressText(const std::string& text) { Line("text", text); }
void ProgressReportView::Trace(std::string_view framedLine) { Line("trace", UnframeTrace(framedLine)); }

void TerminalProgress::Take(std::string_view line) {
  size_t space = line.find(' ');
  std::string_view kind = line.substr(0, space);
  std::string_view text = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  if (kind == "show") {
    shown = true;
  } else if (kind == "position") {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 100) position = value;
  } else if (kind == "file") {
    (text == "whole" ? filesWhole : filesBroken) += 1;
  } else if (kind == "bytes") {
    size_t gap = text.find(' ');
    uint64_t done = 0, total = 0;
    if (gap == std::string_view::npos) return;
    auto a = std::from_chars(text.data(), text.data() + gap, done);
    auto b = std::from_chars(text.data() + gap + 1, text.data() + text.size(), total);
    if (a.ec == std::errc() && a.ptr == text.data() + gap && b.ec == std::errc() &&
        b.ptr == text.data() + text.size() && done <= total) {
      bytesDone = done;
      bytesTotal = total;
    }
  } else if (kind == "trace") {
    traces.emplace_back(text);
  } else if (kind == "cause") {
    causes.emplace_back(text);
  } else if (kind == "text") {
    progressText = text;
  } else if (kind == "error") {
    statusError = text;
  }
}

std::string TerminalProgress::FailureTraces() const {
  std::vector<std::string_view> seen;
  std::string joined;
  std::vector<std::string> all = causes;
  all.insert(all.end(), traces.begin(), traces.end());
  for (const std::string& trace : all) {
    if (trace == kConnectedTrace) continue;
    bool again = false;
    for (std::string_view s : seen) again = again || s == trace;
    if (again) continue;
    seen.push_back(trace);
    if (!joined.empty()) joined += "; ";
    joined += trace;
  }
  return joined;
}

}  // namespace installer
