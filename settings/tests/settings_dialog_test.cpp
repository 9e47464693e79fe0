// The "Scanner Setting" dialog under the offscreen platform, over the simulated scanner.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <climits>
#include <QMouseEvent>
#include <QTimer>

#include "dialog_fixture.h"
#include "ce/qt/message_box_sink.h"

namespace ostrivel {
namespace {

using testing::Decoder;
using Lines = std::vector<std::string>;
using Rows = std::vector<std::string>;

// Works the dialog through its real controls and compares three places: what the controls show,
// what the table entries hold and what the simulated scanner has. Keeping them apart matters,
// because typing, picking, switching decoders and pressing OK each carry a value a different
// distance.
class SettingsDialogTest : public testing::DialogFixture {
 protected:
  // Table order: CODE39 0, EAN13 1, MSI 2, RSS14 3.
  void WriteUsualState() {
    // CODE39 ('7') and MSI ('3') start enabled, EAN13 ('5') and RSS14 ('L') disabled, so a test
    // begins with neither all on nor all off. Words left out read as 0: EAN13 gets four, and its
    // fifth row shows FALSE.
    WriteState(Decoder('7', true, 3, 20, "1,0,0,0,0,0,0,1") + Decoder('5', false, 0, 0, "1,0,0,1") +
               Decoder('3', true, 4, 48, "0,1,1,0") + Decoder('L', false, 0, 0));
  }
};

TEST_F(SettingsDialogTest, OpensOnTheFirstDecoderWithEveryControl) {
  WriteUsualState();
  Start();
  SettingsDialog* dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->windowTitle(), "Scanner Setting");
  EXPECT_EQ(dialog->parentWidget(), window_.get());
  EXPECT_EQ(window_->windowTitle(), "Ostrivel");
  EXPECT_FALSE(window_->windowIcon().isNull());
  EXPECT_EQ(dialog->templateId(), kTemplateStandard);

  auto* list = Control<QComboBox>(kIdDecoderList);
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->itemText(i);
  EXPECT_EQ(names, (QStringList{"CODE39", "EAN13", "MSI", "RSS14"}));
  EXPECT_EQ(list->currentIndex(), 0);
  EXPECT_EQ(MinEdit()->text(), "3");
  EXPECT_EQ(MaxEdit()->text(), "20");
  EXPECT_TRUE(MinEdit()->isEnabled());
  EXPECT_TRUE(Check(kIdEnable)->isChecked());
  // With two of four decoders enabled neither bulk switch describes the state, so both are
  // unchecked and both can be used.
  EXPECT_FALSE(Check(kIdEnableAll)->isChecked());
  EXPECT_TRUE(Check(kIdEnableAll)->isEnabled());
  EXPECT_FALSE(Check(kIdDisableAll)->isChecked());
  EXPECT_TRUE(Check(kIdDisableAll)->isEnabled());
  // The state sets the first and the eighth word of CODE39 to 1, yet the TRUE rows are the first
  // and the third: rows do not follow the order of the words.
  EXPECT_EQ(ShownRows(), (Rows{"Verify Chk Dgt=TRUE", "Report Chk Dgt=FALSE", "Start/Stop Xmit=TRUE",
                          "Concat=FALSE", "Full ASCII=FALSE", "Cnvt to CODE32=FALSE",
                          "Redundancy=FALSE", "CODE32 Prefix=FALSE"}));
  EXPECT_EQ(MinArrows()->upper(), 48);
  EXPECT_EQ(MinArrows()->position(), 3);
  EXPECT_EQ(MaxArrows()->position(), 20);
  EXPECT_EQ(Control<QPushButton>(kIdOk)->text(), "OK");
  EXPECT_TRUE(Control<QPushButton>(kIdOk)->isDefault());
  EXPECT_EQ(Control<QPushButton>(kIdCancel)->text(), "Cancel");
  EXPECT_EQ(Control<QLabel>(kIdMinLabel)->text(), "MIN:");
  EXPECT_EQ(Control<QLabel>(kIdMaxLabel)->text(), "MAX:");
  // The template's units are doubled into pixels here: 68,140 becomes 136,280 and 68x13 becomes
  // 136x26.
  EXPECT_EQ(Control<QWidget>(kIdCancel)->geometry(), QRect(136, 280, 136, 26)) << "68,140 68x13";
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(SettingsDialogTest, TemplateAndSizeFollowThePlatform) {
  WriteUsualState();
  struct Case {
    bool pocketPc;
    int templateId;
    int shorterBy;
    QRect minArrows;
    int listX;
  };
  // The dialog starts at the screen's top left corner and reaches down to the main window's lower
  // edge, less shorterBy. For a main window at y 24 and 400 high that gives 423 pixels on the
  // standard template and 399 on the other.
  const Case cases[] = {{false, kTemplateStandard, 1, QRect(114, 254, 22, 22), 136},
                        {true, kTemplatePocketPc, 25, QRect(114, 252, 22, 24), 134}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pocketPc);
    Start(c.pocketPc);
    EXPECT_EQ(Dialog()->templateId(), c.templateId);
    QRect main = window_->geometry();
    EXPECT_EQ(Dialog()->frameGeometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(Dialog()->size(), QSize(main.width(), main.y() + main.height() - c.shorterBy));
    EXPECT_EQ(MinArrows()->geometry(), c.minArrows);
    EXPECT_EQ(Control<QWidget>(kOptionListIds[0])->x(), c.listX);
    // Window and scanner are both let go here, so that the next round's Start does not meet those
    // of the last.
    window_.reset();
    session_.CloseScanner(nullptr);
  }
}

TEST_F(SettingsDialogTest, SwitchingDecodersKeepsWhatWasTypedInTheEntryLeft) {
  WriteUsualState();
  Start();
  MinEdit()->setText("12");
  MaxEdit()->setText("30");
  Click(kIdEnable);
  // The check box reaches the table entry at the click. Typed lengths do not; they are stored when
  // the decoder is left, which is why they are compared after the switch.
  EXPECT_EQ(Entry(0).enabled, 0u);
  ChooseDecoder("EAN13");
  EXPECT_EQ(table_.currentIndex, 1u);
  EXPECT_EQ(Entry(0).minLength, 12u);
  EXPECT_EQ(Entry(0).maxLength, 30u);
  EXPECT_EQ(Entry(0).enabled, 0u);
  // EAN13 has no length limits: its fields show 0 and are greyed, while RSS14, whose stored
  // lengths are also 0, keeps them open for typing.
  EXPECT_EQ(MinEdit()->text(), "0");
  EXPECT_EQ(MaxEdit()->text(), "0");
  EXPECT_FALSE(MinEdit()->isEnabled());
  EXPECT_FALSE(MaxEdit()->isEnabled());
  EXPECT_FALSE(Check(kIdEnable)->isChecked());
  EXPECT_EQ(ShownRows(), (Rows{"Report Chk Dgt=TRUE", "Addenda Required=FALSE",
                          "Addenda Separator=FALSE", "2Digit Addenda En=TRUE",
                          "5Digit Addenda En=FALSE"}));
  EXPECT_EQ(MinArrows()->position(), 0);

  ChooseDecoder("MSI");
  EXPECT_EQ(ShownRows(), (Rows{"Report Chk Dgt=FALSE", "# of Check Digits=2", "Redundancy=FALSE",
                          "Chk Dgt Scheme=Mod 10"}));
  auto* digits = Control<QComboBox>(kOptionListIds[1]);
  EXPECT_EQ(digits->count(), 2) << "MSI offers 1 and 2 only";

  ChooseDecoder("RSS14");
  EXPECT_EQ(ShownRows(), Rows{}) << "no option rows";
  EXPECT_TRUE(MinEdit()->isEnabled());
  EXPECT_EQ(MaxArrows()->upper(), 65535);

  // Coming back must show the stored 12 and not the scanner's 3, which proves that the fields are
  // refilled from the table.
  ChooseDecoder("CODE39");
  EXPECT_EQ(MinEdit()->text(), "12");
  EXPECT_FALSE(Check(kIdEnable)->isChecked());
  EXPECT_EQ(table_.changed, (std::array<uint32_t, kTableCapacity>{})) << "typing sets no flag";
}

TEST_F(SettingsDialogTest, ChoosingWithoutTheOpenListAlsoShowsTheDecoder) {
  WriteUsualState();
  Start();
  auto* list = Control<QComboBox>(kIdDecoderList);
  list->setFocus();
  // Down on a closed combo box moves its index from 0 to 1 without opening the list. A dialog that
  // refreshed only when the list closes would still show the rows of CODE39.
  QTest::keyClick(list, Qt::Key_Down);
  ASSERT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(table_.currentIndex, 1u) << "the rows belong to the decoder the list shows";
  // Both decoders hold 1 in their first slot, so picking FALSE tells them apart: EAN13 drops to 0,
  // and a pick sent to the wrong entry would show in CODE39.
  ChooseOption(0, 0);
  EXPECT_EQ(Entry(1).slots[0], 0u);
  EXPECT_EQ(table_.changed[1], 1u);
  EXPECT_EQ(Entry(0).slots[0], 1u) << "CODE39 untouched";
}

TEST_F(SettingsDialogTest, OnlyAPickInAChoiceListMarksTheDecoderChanged) {
  WriteUsualState();
  Start();
  auto* list = Control<QComboBox>(kOptionListIds[0]);
  Dialog()->activateWindow();
  list->setFocus();
  list->showPopup();
  list->hidePopup();
  Control<QWidget>(kIdMinEdit)->setFocus();
  EXPECT_EQ(table_.changed[0], 0u) << "focus and the drop-down are no pick";
  // The index does not change here. The flag follows the act of picking, so comparing the old
  // value with the new one would not be an equal replacement.
  ChooseOption(0, list->currentIndex());
  EXPECT_EQ(table_.changed[0], 1u) << "picking the shown choice again is a pick";
}

TEST(FieldValueTest, ReadsLikeTheTerminal) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading blanks and a sign are accepted, reading stops at the first other character, and values
  // beyond the int range are clamped. So "  -7x" gives -7, "1 2" gives 1, and text that does not
  // begin with a number gives 0.
  const Case cases[] = {{"42", 42},           {"  -7x", -7},     {"abc", 0},
                        {"", 0},              {"+5", 5},         {"1 2", 1},
                        {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"x12", 0}};
  for (const Case& c : cases) EXPECT_EQ(FieldValue(c.text), c.value) << c.text;
}

TEST_F(SettingsDialogTest, TextWithoutDigitsCountsAsZero) {
  WriteUsualState();
  Start();
  MinEdit()->setText("abc");
  // Fields are stored on two paths, switching decoders and pressing OK. The minimum goes through
  // the first and the maximum through the second.
  ChooseDecoder("EAN13");
  EXPECT_EQ(Entry(0).minLength, 0u);
  ChooseDecoder("CODE39");
  MaxEdit()->setText("junk");
  Click(kIdOk);
  EXPECT_EQ(Entry(0).maxLength, 0u);
}

TEST_F(SettingsDialogTest, ArrowsStayWithinZeroAndTheBoundAndRefuseToCross) {
  WriteUsualState();
  Start();
  // One press of an arrow: the field texts before it, which pair of arrows and by how much, then
  // the texts, message boxes and changed flag expected after it.
  struct Step {
    const char* min;  // field texts before the press
    const char* max;
    bool minArrows;
    int delta;
    const char* wantMin;
    const char* wantMax;
    Lines boxes;
    bool changed;
  };
  // An accepted step is clamped to 0 and the bound of 48 and sets the flag even if the number
  // stays: 0 less 1 is 0, 48 plus 1 is 48, and 60 less 1 gives 48, not 59. With 10 and 10, raising
  // the minimum would give 11 over 10, so it is refused with a box. In the last row a step of 0
  // still runs the check: 9 is over 4, and the field falls back to 4.
  const Step steps[] = {
      {"0", "20", true, -1, "0", "20", {}, true},
      {"5", "20", true, 1, "6", "20", {}, true},
      {"3", "48", false, 1, "3", "48", {}, true},
      {"3", "60", false, -1, "3", "48", {}, true},  // above the bound: the bound
      {"10", "10", true, 1, "10", "10",
       {"ERROR|Minimum length cannot be larger than Maximum length"}, false},
      {"10", "10", false, -1, "10", "10",
       {"ERROR|Maximum length cannot be smaller than Minimum length"}, false},
      {"9", "4", true, 0, "4", "4",
       {"ERROR|Minimum length cannot be larger than Maximum length"}, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.minArrows ? "MIN " : "MAX ") + s.min + "/" + s.max + " " +
                 std::to_string(s.delta));
    // The steps share one dialog and one decoder, so flags and recorded boxes are cleared before
    // each press.
    table_.changed.fill(0);
    boxes_.boxes.clear();
    // 77 matches no expected length. It survives in the entry unless a step stores something,
    // which shows that neither setting the text nor a refused step writes to the table.
    Entry(0).minLength = 77;
    Entry(0).maxLength = 77;
    MinEdit()->setText(s.min);
    MaxEdit()->setText(s.max);
    (s.minArrows ? MinArrows() : MaxArrows())->Step(s.delta);
    EXPECT_EQ(MinEdit()->text().toStdString(), s.wantMin);
    EXPECT_EQ(MaxEdit()->text().toStdString(), s.wantMax);
    EXPECT_EQ(boxes_.Lines(), s.boxes);
    if (!s.boxes.empty()) {
      EXPECT_EQ(boxes_.boxes[0].owner, Dialog());
    }
    EXPECT_EQ(table_.changed[0], s.changed ? 1u : 0u);
    // Only the length on the pressed side is compared: an accepted step stores the text it leaves
    // in that field, a refused one leaves the 77.
    uint32_t& stored = s.minArrows ? Entry(0).minLength : Entry(0).maxLength;
    EXPECT_EQ(stored, s.changed ? std::stoul(s.minArrows ? s.wantMin : s.wantMax) : 77u);
  }
}

// Real modal boxes that a user dismisses after a moment. A held arrow that keeps stepping
// inside a box would open box after box; after a few the arrow is let go so the test ends.
class DismissedBoxes : public ce::MessageBoxSink {
 public:
  explicit DismissedBoxes(QAbstractButton* heldArrow) : heldArrow_(heldArrow) {}

  int Show(const ce::MessageBoxRequest& request) override {
    // Recorded before the box opens, so the waiting test sees the line while the box is still up.
    lines.push_back(request.caption + "|" + request.text);
    if (lines.size() >= 5) {
      heldArrow_->setDown(false);
      return ce::kIdOk;
    }
    // Must be set before the call below, which does not return until the box is closed; the timer
    // then fires in the box's event loop. If no message box is active by then, nothing is clicked.
    QTimer::singleShot(250, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        box->button(QMessageBox::Ok)->click();
    });
    return ce::qt::QtMessageBoxSink().Show(request);
  }

  Lines lines;

 private:
  // Borrowed from the dialog, which must outlive this sink.
  QAbstractButton* heldArrow_;
};

TEST_F(SettingsDialogTest, AHeldArrowWhoseStepIsRefusedShowsOneBox) {
  WriteUsualState();
  Start();
  struct Case {
    bool minArrows;
    const char* arrow;
    const char* box;
  };
  const Case cases[] = {
      {true, "up", "ERROR|Minimum length cannot be larger than Maximum length"},
      {false, "down", "ERROR|Maximum length cannot be smaller than Minimum length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arrow);
    MinEdit()->setText("10");
    MaxEdit()->setText("10");
    auto* arrow = (c.minArrows ? MinArrows() : MaxArrows())->findChild<QAbstractButton*>(c.arrow);
    ASSERT_NE(arrow, nullptr);
    // Declared before the installer, so it is destroyed after it: the sink still exists for as
    // long as it is installed.
    DismissedBoxes boxes(arrow);
    ce::ScopedMessageBoxSink installed(&boxes);
    QTest::mousePress(arrow, Qt::LeftButton);
    // Past the repeat delay (a loaded machine may be slow to it), through one box and several
    // repeat intervals.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.lines.empty(); }, 10000)) << "no box came";
    // The box takes 250 ms to be dismissed. The remaining 350 ms or so give an arrow that is still
    // repeating time to add a second line.
    QTest::qWait(600);
    EXPECT_EQ(boxes.lines, Lines{c.box});
    EXPECT_FALSE(arrow->isDown()) << "the box released the arrow";
    // The user still holds the mouse and moves it over the arrow: no new press from that.
    QPointF centre = QRectF(arrow->rect()).center();
    // A move carries no button of its own, but lists the left one as held. A button could take
    // that for the pointer returning during a press and go down again.
    QMouseEvent move(QEvent::MouseMove, centre, arrow->mapToGlobal(centre), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(arrow, &move);
    EXPECT_FALSE(arrow->isDown());
    QTest::mouseRelease(arrow, Qt::LeftButton);
    EXPECT_EQ(boxes.lines.size(), 1u) << "the release is no click";
    EXPECT_EQ(MinEdit()->text(), "10");
    EXPECT_EQ(MaxEdit()->text(), "10");
    EXPECT_EQ(table_.changed[0], 0u);
  }
}

TEST_F(SettingsDialogTest, ArrowsChangeTheLengthsOfADecoderWithoutLimits) {
  WriteUsualState();
  Start();
  ChooseDecoder("EAN13");
  ASSERT_FALSE(MaxEdit()->isEnabled());
  // The greyed field does not block its arrows: 0 becomes 1 and is stored under EAN13, entry 1.
  MaxArrows()->Step(1);
  EXPECT_EQ(MaxEdit()->text(), "1");
  EXPECT_EQ(Entry(1).maxLength, 1u);
  EXPECT_EQ(table_.changed[1], 1u);
  // This press relies on the step above. With the maximum at 1 the minimum may rise to 1; against
  // a maximum of 0 it would be refused.
  QTest::mouseClick(MinArrows()->findChild<QWidget*>("up"), Qt::LeftButton);
  EXPECT_EQ(MinEdit()->text(), "1") << "the real arrow button steps too";
}

TEST_F(SettingsDialogTest, EnableCheckBoxFreesTheOppositeBulkSwitch) {
  // Both decoders are off, so "disable all" opens checked and greyed: there is nothing left for it
  // to do. Turning one on makes that untrue, and the switch is freed and unchecked.
  WriteState(Decoder('7', false) + Decoder('5', false));
  Start();
  EXPECT_TRUE(Check(kIdDisableAll)->isChecked());
  EXPECT_FALSE(Check(kIdDisableAll)->isEnabled());
  Click(kIdEnable);
  EXPECT_EQ(Entry(0).enabled, 1u);
  EXPECT_TRUE(Check(kIdDisableAll)->isEnabled());
  EXPECT_FALSE(Check(kIdDisableAll)->isChecked());
  EXPECT_EQ(EnabledIds(), "") << "the switch waits for OK";
  Click(kIdEnable);
  EXPECT_EQ(Entry(0).enabled, 0u);
  EXPECT_TRUE(Check(kIdEnableAll)->isEnabled());
  EXPECT_FALSE(Check(kIdEnableAll)->isChecked());
}

TEST_F(SettingsDialogTest, BulkSwitchesReachTheScannerAtOnce) {
  WriteUsualState();
  Start();
  ChooseDecoder("EAN13");
  // The plan makes the enabling call fail for RSS14 alone. CODE39 and MSI are already on and EAN13
  // succeeds, so the scanner ends with "357" and one box names the decoder that failed.
  Fail("SCAN_SetEnabledDecoders:L=31");
  Click(kIdEnableAll);
  EXPECT_EQ(boxes_.Lines(), (Lines{"Erro|Cannot enable decoder RSS14"}));
  EXPECT_EQ(EnabledIds(), "357");
  EXPECT_TRUE(Check(kIdEnableAll)->isEnabled()) << "a failure leaves it usable";
  EXPECT_TRUE(Check(kIdEnable)->isChecked()) << "EAN13 is now on";

  Fail("");
  boxes_.boxes.clear();
  // The failed attempt left the switch checked, so this click only clears it. The next click
  // checks it again and is the actual retry, now without a failure plan.
  Click(kIdEnableAll);  // unchecking does nothing
  EXPECT_FALSE(Check(kIdEnableAll)->isChecked());
  EXPECT_EQ(EnabledIds(), "357");
  Click(kIdEnableAll);
  EXPECT_EQ(EnabledIds(), "357L");
  EXPECT_FALSE(Check(kIdEnableAll)->isEnabled());
  EXPECT_TRUE(Check(kIdDisableAll)->isEnabled());
  EXPECT_FALSE(Check(kIdDisableAll)->isChecked());

  Click(kIdDisableAll);
  EXPECT_EQ(EnabledIds(), "");
  EXPECT_FALSE(Check(kIdDisableAll)->isEnabled());
  EXPECT_TRUE(Check(kIdEnableAll)->isEnabled());
  EXPECT_FALSE(Check(kIdEnableAll)->isChecked());
  EXPECT_FALSE(Check(kIdEnable)->isChecked());
  EXPECT_TRUE(boxes_.boxes.empty());
  // Bulk switches change enabled states, not parameters, so no decoder is flagged for a parameter
  // update.
  EXPECT_EQ(table_.changed, (std::array<uint32_t, kTableCapacity>{}));

  Click(kIdCancel);
  EXPECT_EQ(EnabledIds(), "") << "Cancel does not undo a bulk switch";
}

TEST_F(SettingsDialogTest, AScannerWithoutDecodersShowsAnEmptyDialog) {
  WriteState("");
  Start();
  EXPECT_EQ(Control<QComboBox>(kIdDecoderList)->count(), 0);
  EXPECT_EQ(ShownRows(), Rows{});
  EXPECT_EQ(MinEdit()->text(), "0");
  EXPECT_EQ(MaxEdit()->text(), "0");
  EXPECT_FALSE(MinEdit()->isEnabled());
  // With no decoders none is enabled, which counts as all disabled. "Enable all" stays unchecked,
  // although with an empty table every decoder could equally be called enabled.
  EXPECT_TRUE(Check(kIdDisableAll)->isChecked());
  EXPECT_FALSE(Check(kIdDisableAll)->isEnabled());
  EXPECT_FALSE(Check(kIdEnableAll)->isChecked());
  Click(kIdOk);
  EXPECT_EQ(quit_->count(), 1);
}

TEST_F(SettingsDialogTest, OkAppliesEnabledStatesAndOnlyChangedParameters) {
  WriteUsualState();
  Start();
  ChooseDecoder("EAN13");
  Click(kIdEnable);
  ChooseOption(1, 1);  // "Addenda Required" TRUE: w1
  ChooseDecoder("MSI");
  MinEdit()->setText("6");  // typed, never flagged: stays out of the scanner
  ChooseDecoder("CODE39");
  // No arrow or option list is touched for CODE39, so its flag stays 0. The lengths still reach
  // the scanner because OK treats the decoder on show as changed.
  MinEdit()->setText("8");  // the shown decoder always counts as changed
  MaxEdit()->setText("30");
  QPointer<SettingsDialog> dialog = Dialog();
  Click(kIdOk);

  EXPECT_EQ(EnabledIds(), "357");
  EXPECT_EQ(WordOf('5', scan::ParamsWordOffset(1)), 1u);
  // The parameters are written as a whole record, so the fourth word must come back as the 1 it
  // was read with.
  EXPECT_EQ(WordOf('5', scan::ParamsWordOffset(3)), 1u) << "other words unchanged";
  EXPECT_EQ(WordOf('7', scan::kParamsMinLengthOffset), 8u);
  EXPECT_EQ(WordOf('7', scan::kParamsMaxLengthOffset), 30u);
  // The scanner keeps 4, although the 6 was typed before MSI was left.
  EXPECT_EQ(WordOf('3', scan::kParamsMinLengthOffset), 4u);
  EXPECT_TRUE(boxes_.boxes.empty());
  ASSERT_EQ(quit_->count(), 1);
  EXPECT_EQ(quit_->at(0).at(0).toInt(), 0);
  // Deletion is deferred to the event loop, which the test does not enter, so the pending delete
  // is delivered by hand. The QPointer turns null once the dialog is really gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull()) << "the dialog is destroyed";
}

TEST_F(SettingsDialogTest, OkReportsApplyFailuresAndStillEnds) {
  WriteUsualState();
  Start();
  Fail("SCAN_SetDecoderParams:7=9");
  // Nothing was edited, yet the parameter call is made, because the shown CODE39 counts as
  // changed. That is what lets the injected failure strike.
  Click(kIdOk);
  EXPECT_EQ(boxes_.Lines(), (Lines{"Error|Cannot set CODE39 's parameter"}));
  EXPECT_EQ(quit_->count(), 1);
}

TEST_F(SettingsDialogTest, CancelAppliesNothing) {
  WriteUsualState();
  Start();
  Click(kIdEnable);
  ChooseOption(0, 0);
  MinEdit()->setText("9");
  QPointer<SettingsDialog> dialog = Dialog();
  Click(kIdCancel);
  EXPECT_EQ(EnabledIds(), "37");
  EXPECT_EQ(WordOf('7', scan::kParamsMinLengthOffset), 3u);
  EXPECT_EQ(WordOf('7', scan::ParamsWordOffset(0)), 1u);
  // Stronger than comparing values: no setting call was made at all, so not even unchanged values
  // were written back.
  EXPECT_EQ(Trace().find("SCAN_Set"), std::string::npos) << Trace();
  ASSERT_EQ(quit_->count(), 1);
  EXPECT_EQ(quit_->at(0).at(0).toInt(), 0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(SettingsDialogTest, EscapeAndTheCloseButtonCancel) {
  WriteUsualState();
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close button");
    Start();
    Click(kIdEnable);
    if (escape) {
      // Pressed where the user is: in the decoder list, which passes the key to the dialog.
      auto* list = Control<QComboBox>(kIdDecoderList);
      Dialog()->activateWindow();
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Escape);
    } else {
      Dialog()->close();
    }
    EXPECT_EQ(quit_->count(), 1);
    // The dialog can still be asked after it closed, because its deletion is pending until the
    // posted events are delivered below.
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_EQ(EnabledIds(), "37") << "nothing applied";
    window_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    session_.CloseScanner(nullptr);
  }
}

TEST_F(SettingsDialogTest, SavesAPictureForReview) {
  WriteUsualState();
  Start();
  ChooseDecoder("CODE39");
  QRect area = ToPixels(0, 0, 136, 161);
  QPixmap picture = Dialog()->grab(area);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), area.size());
  QString path = QString(OSTRIVEL_SCREENSHOT_DIR) + "/ostrivel-dialog.png";
  ASSERT_TRUE(picture.save(path)) << path.toStdString();
  QImage image = picture.toImage();
  bool drawn = false;
  // Samples every third pixel both ways and stops at the first that differs from the top left
  // corner; a picture of one colour fails.
  for (int y = 0; y < image.height() && !drawn; y += 3) {
    for (int x = 0; x < image.width() && !drawn; x += 3) drawn = image.pixel(x, y) != image.pixel(0, 0);
  }
  EXPECT_TRUE(drawn) << "the picture shows controls";
}

}  // namespace
}  // namespace ostrivel
