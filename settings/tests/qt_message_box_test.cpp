// The program's message-box sink shows a real modal box owned by the named window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "qt_message_box.h"

namespace ostrivel {
namespace {

TEST(QtMessageBoxTest, ShowsAModalBoxWithCaptionTextAndOk) {
  QWidget owner;
  owner.show();
  QString seenTitle, seenText;
  QWidget* seenParent = nullptr;
  int buttons = -1;
  // Queued before Show because Show does not return until the box is closed. The timer fires
  // inside the box's own event loop, reads the live box and clicks OK, which lets Show return
  // kIdOk. The findings are copied out because the box is gone by the time they are compared.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenParent = box->parentWidget();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  QtMessageBoxSink sink;
  EXPECT_EQ(sink.Show({&owner, "Cannot enable decoder CODE39", "Erro"}), ce::kIdOk);
  EXPECT_EQ(seenTitle, "Erro");
  EXPECT_EQ(seenText, "Cannot enable decoder CODE39");
  EXPECT_EQ(seenParent, &owner);
  EXPECT_EQ(buttons, 1);
}

}  // namespace
}  // namespace ostrivel
