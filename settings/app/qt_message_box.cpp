#include "qt_message_box.h"

#include <QMessageBox>
#include <QWidget>
#include <cstdio>

#include "ce/window_title.h"

namespace ostrivel {

int QtMessageBoxSink::Show(const ce::MessageBoxRequest& request) {
  if (silenced_) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return ce::kIdOk;
  }
  // A box is a top-level window of the terminal: findable by its caption while it is up.
  ce::WindowTitleClaim title(request.caption);
  QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::Ok,
                  static_cast<QWidget*>(request.owner));
  box.exec();
  return ce::kIdOk;
}

}  // namespace ostrivel
