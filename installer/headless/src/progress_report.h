#pragma once
// The progress channel between a fleet install and its workers: the worker process of each
// terminal writes what its install does as text lines to a pipe; the fleet reads them back into
// a TerminalProgress. One line per event:
//
//   show               the deployment reached the terminal and showed its bar
//   position N         the bar stands at N (0..100)
//   file whole|broken  one more file went through, whole or not
//   bytes DONE TOTAL   bytes of the distribution sent so far, of TOTAL (at each tenth of a
//                      percent, and at the end)
//   trace TEXT         a developer trace, without its frame
//   cause TEXT         why the install failed, in the words of cp (file, terminal, reason)
//   text TEXT          the text over the progress bar
//   error TEXT         the red status text

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/install_workflow.h"

namespace installer {

// The worker's side: the install workflow's view, and the trace sink, writing to `fd`.
class ProgressReportView : public InstallView {
 public:
  explicit ProgressReportView(int fd) : fd_(fd) {}

  void Show() override;
  void SetPosition(int position) override;
  void FileCopied(bool whole) override;
  void BytesSent(uint64_t done, uint64_t total) override;
  void ShowStatusError(const std::string& text) override;
  void SetProgressText(const std::string& text) override;
  std::optional<std::filesystem::path> PickFolder() override { return std::nullopt; }
  bool StopRequested() override { return stop_ != nullptr && *stop_ != 0; }
  // The deployment stops at its next block once `*flag` is not zero (set by a signal handler).
  void StopWhen(const volatile std::sig_atomic_t* flag) { stop_ = flag; }

  // Why the install failed (Rapi::failures()), one line each.
  void Cause(const std::string& text) { Line("cause", text); }
  // For SetTraceSink: receives the framed trace line.
  void Trace(std::string_view framedLine);

 private:
  void Line(std::string_view kind, std::string_view text);
  int fd_;
  uint64_t lastPerMille_ = UINT64_MAX;
  const volatile std::sig_atomic_t* stop_ = nullptr;
};

// The fleet's side: what one worker said so far.
struct TerminalProgress {
  bool shown = false;
  int position = 0;
  int filesWhole = 0;
  int filesBroken = 0;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
  std::vector<std::string> traces;  // in order, without frames
  std::vector<std::string> causes;
  std::string statusError;
  std::string progressText;

  // Takes one line without its newline; unknown lines are ignored.
  void Take(std::string_view line);
  // What tells why an install failed, the causes first, then the traces; distinct, in order,
  // joined by "; ".
  std::string FailureTraces() const;
};

}  // namespace installer
