/*
 * Blocks in a nested event loop until the box is closed; Ok is its only button, so closing it
 * reports kIdOk.
 */
#include "qt_message_box.h"

#include <QMessageBox>
#include <QWidget>

namespace installer {

int QtErrorBoxSink::Show(const ce::MessageBoxRequest& request) {
  QMessageBox box(QMessageBox::Critical, QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::Ok, static_cast<QWidget*>(request.owner));
  box.exec();
  return ce::kIdOk;
}

}  // namespace installer
