/*
 * Shows a modal message box and reports OK when it is dismissed; once silenced, it prints the text
 * to standard error instead.
 */
#include "ce/qt/message_box_sink.h"

#include <QMessageBox>
#include <QWidget>

#include <cstdio>
#include <optional>

#include "ce/window_title.h"

namespace ce::qt {

int QtMessageBoxSink::Show(const ce::MessageBoxRequest& request) {
  if (silenced_) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return ce::kIdOk;
  }
  // Declared before the box, so the title claim is still held when the box is destroyed.
  std::optional<ce::WindowTitleClaim> title;
  if (findable_) title.emplace(request.caption);
  QMessageBox box(icon_ == Icon::kCritical ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromStdString(request.caption), QString::fromStdString(request.text),
                  QMessageBox::Ok, static_cast<QWidget*>(request.owner));
  box.exec();
  return ce::kIdOk;
}

}  // namespace ce::qt
