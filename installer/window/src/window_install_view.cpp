#include "window_install_view.h"

#include <QCoreApplication>

#include "general.h"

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

void WindowInstallView::ShowStatusError(const std::string& text) {
  form_.StaticTextInfo->setStyleSheet("color: red;");
  form_.StaticTextInfo->setText(QString::fromStdString(text));
}

void WindowInstallView::SetProgressText(const std::string& text) {
  // A failed deployment is told in red; the other results in the label's own colour.
  form_.LabelTextForProgerss->setStyleSheet(text == kInstallFailedText ? "color: red;" : "");
  form_.LabelTextForProgerss->setText(QString::fromStdString(text));
  Paint();
}

std::optional<std::filesystem::path> WindowInstallView::PickFolder() {
  return form_.services_.pickFolder(&form_);
}

void WindowInstallView::StopMonitor() { form_.StopMonitor(); }

void WindowInstallView::StartMonitor() { form_.StartMonitor(); }

}  // namespace installer
