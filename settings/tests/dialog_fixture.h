/*
 * Runs the real main window and its settings dialog against the simulated scanner and gives tests
 * the means to act as the user and read back what is shown. A test writes the scanner state, calls
 * Start to build the window, then drives the controls, which are found by their numeric ids. The
 * window works on the session and table inherited from ScannerFixture, so it has to be gone before
 * that fixture is torn down.
 */
#pragma once
// The program's windows over a simulated scanner, under the offscreen platform.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "decoder_list.h"
#include "dialog_template.h"
#include "main_window.h"
#include "scanner_fixture.h"
#include "settings_dialog.h"
#include "up_down_arrows.h"

namespace ostrivel::testing {

class DialogFixture : public ScannerFixture {
 protected:
  void TearDown() override {
    window_.reset();
    // Objects released with deleteLater normally wait for an event loop, and none runs here, so
    // their deletion is forced while the scanner fixture is still intact.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScannerFixture::TearDown();
  }

  void Start(bool pocketPc = false) {
    window_ = std::make_unique<MainWindow>(session_, table_, pocketPc);
    // Attached after the window is built, so it counts only quit requests that come from later
    // actions.
    quit_ = std::make_unique<QSignalSpy>(window_.get(), &MainWindow::quitRequested);
    ClearTrace();
  }

  SettingsDialog* Dialog() const { return window_->dialog(); }

  template <typename T>
  T* Control(int id) const {
    // Controls carry their id as object name in decimal digits. A missing one is recorded as a
    // failure and returned as null, and the helpers below use the pointer directly, so the dialog
    // must exist and contain the id.
    T* control = Dialog()->findChild<T*>(QString::number(id));
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  QLineEdit* MinEdit() const { return Control<QLineEdit>(kIdMinEdit); }
  QLineEdit* MaxEdit() const { return Control<QLineEdit>(kIdMaxEdit); }
  UpDownArrows* MinArrows() const { return Control<UpDownArrows>(kIdMinArrows); }
  UpDownArrows* MaxArrows() const { return Control<UpDownArrows>(kIdMaxArrows); }
  QCheckBox* Check(int id) const { return Control<QCheckBox>(id); }

  // Picks decoder `name` the way a user does: open list, choose, list closes.
  void ChooseDecoder(const QString& name) {
    auto* list = Control<DecoderList>(kIdDecoderList);
    int index = list->findText(name);
    ASSERT_GE(index, 0) << name.toStdString();
    list->setCurrentIndex(index);
    list->hidePopup();
  }

  // The user picks choice `index` in option row `row`.
  void ChooseOption(int row, int index) {
    auto* list = Control<QComboBox>(kOptionListIds[static_cast<size_t>(row)]);
    list->setCurrentIndex(index);
    // Qt emits activated only for a user's choice and not for setCurrentIndex, so the signal is
    // sent by hand.
    Q_EMIT list->activated(index);
  }

  void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  void Click(int id) { Click(Control<QAbstractButton>(id)); }

  // "label=choice" of every visible option row, in order.
  std::vector<std::string> ShownRows() const {
    std::vector<std::string> rows;
    for (size_t k = 0; k < kOptionSlots; ++k) {
      auto* label = Control<QLabel>(kOptionLabelIds[k]);
      auto* list = Control<QComboBox>(kOptionListIds[k]);
      EXPECT_EQ(label->isVisibleTo(Dialog()), list->isVisibleTo(Dialog())) << k;
      // Visibility is asked relative to the dialog, so a row counts as shown even while the dialog
      // itself is hidden.
      if (label->isVisibleTo(Dialog()))
        rows.push_back((label->text() + "=" + list->currentText()).toStdString());
    }
    return rows;
  }

  DecoderEntry& Entry(int k) { return table_.entries[static_cast<size_t>(k)]; }

  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QSignalSpy> quit_;
};

}  // namespace ostrivel::testing
