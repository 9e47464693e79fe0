#include "window_install_view.h"

#include <QCoreApplication>

#include "general.h"
#include "progress_colours.h"

namespace installer {

void WindowInstallView::Paint() {
  // Paints and serves the workers' posts; the form drops user input while installing.
  QCoreApplication::processEvents();
}

void WindowInstallView::Show() {
  form_.ProgressBarInstall->show();
  Paint();
}

void WindowInstallView::SetPosition(int position) {
  form_.ProgressBarInstall->setValue(position);
  Paint();
}

void WindowInstallView::BytesSent(uint64_t, uint64_t) { Paint(); }

bool WindowInstallView::StopRequested() { return form_.stopAsked_; }

void WindowInstallView::ShowStatusError(const std::string& text) { form_.ShowStatus(text, StatusKind::Error); }

void WindowInstallView::SetProgressText(const std::string& text) {
  // A failed deployment is told in red, on the bar even when the probe failed before the
  // deployment showed it: the text lives inside the bar and is seen only with it.
  bool failed = text == kInstallFailedText;
  ApplyProgressColours(form_.ProgressBarInstall, form_.LabelTextForProgerss, failed);
  form_.LabelTextForProgerss->setText(QString::fromStdString(text));
  if (failed) form_.ProgressBarInstall->show();
  // Before the monitor restarts: its first check begins the next attempt's causes.
  if (failed) form_.ShowFailureCause(form_.rapi_->failures());
  Paint();
}

std::optional<std::filesystem::path> WindowInstallView::PickFolder() {
  return form_.services_.pickFolder(&form_);
}

void WindowInstallView::StopMonitor() {
  form_.StopMonitor();
  // The one shown; the monitor that aimed the Remote API has ended.
  if (!form_.choice_.fixed()) AimRemoteApi(form_.choice_.chosen());
}

void WindowInstallView::StartMonitor() { form_.StartMonitor(); }

}  // namespace installer
