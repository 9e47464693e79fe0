/*
 * Answers every request with the OK id, whether a modal box ran its own event loop until it ended
 * or, once silenced, the text was only printed.
 */
#include "qt_message_box.h"

#include <QMessageBox>
#include <QWidget>
#include <cstdio>

namespace ostrivel {

int QtMessageBoxSink::Show(const ce::MessageBoxRequest& request) {
  if (silenced_) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return ce::kIdOk;
  }
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::Ok,
                  static_cast<QWidget*>(request.owner));
  box.exec();
  return ce::kIdOk;
}

}  // namespace ostrivel
