// The program's message-box sink shows a real modal box owned by the named window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ce/temp_dir.h"
#include "ce/window_title.h"
#include "ce/qt/message_box_sink.h"

namespace ostrivel {
namespace {

// Show blocks until the box is dismissed, so the look at the open box is queued first on a zero
// timer, which fires inside the box's own event loop. The lambda copies what it finds into locals
// and clicks OK; the comparisons run once Show has returned.
TEST(QtMessageBoxTest, ShowsAModalBoxWithCaptionTextAndOk) {
  ce::testing::TempDir terminal;  // window titles are scoped to the terminal
  ce::testing::ScopedEnv root("CE_ROOT", terminal.path().string());
  QWidget owner;
  owner.show();
  QString seenTitle, seenText;
  QWidget* seenParent = nullptr;
  // No box can report -1 buttons, so a callback that never ran cannot pass for a match.
  int buttons = -1;
  bool findable = false;
  QTimer::singleShot(0, [&] {
    findable = ce::FindTopLevelWindow("Erro");
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenParent = box->parentWidget();
    buttons = static_cast<int>(box->buttons().size());
    box->button(QMessageBox::Ok)->click();
  });
  ce::qt::QtMessageBoxSink sink;
  EXPECT_EQ(sink.Show({&owner, "Cannot enable decoder CODE39", "Erro"}), ce::kIdOk);
  EXPECT_EQ(seenTitle, "Erro");
  EXPECT_EQ(seenText, "Cannot enable decoder CODE39");
  EXPECT_EQ(seenParent, &owner);
  EXPECT_EQ(buttons, 1);
  EXPECT_TRUE(findable) << "an open box is found by its caption, as any top-level window";
  // Once the box is closed, its caption must be gone from the title lookup too.
  EXPECT_FALSE(ce::FindTopLevelWindow("Erro"));
}

}  // namespace
}  // namespace ostrivel
