// The main window: opening the scanner, its commands, and the platform flag.

#include <gtest/gtest.h>

#include "dialog_fixture.h"
#include "ostrivel_program.h"

namespace ostrivel {
namespace {

using testing::Decoder;
using Lines = std::vector<std::string>;

class MainWindowTest : public testing::DialogFixture {
 protected:
  // Only the scanner's state is prepared; the window opens the scanner when Start builds it, so a
  // test can plan failures before that.
  void SetUp() override {
    WriteState(Decoder('7', true, 3, 20) + Decoder('5', false));
  }
};

TEST_F(MainWindowTest, HidingCommandsHideAndOthersDoNothing) {
  Start();
  struct Case {
    int command;
    bool visibleAfter;
  };
  const Case cases[] = {{kCommandOk, true}, {kCommandAccelerator, true}, {12345, true},
                        {kCommandCancel, false}, {kCommandClose, false}};
  for (const Case& c : cases) {
    // Shown again for each case, since an earlier command may have hidden it.
    window_->show();
    window_->OnCommand(c.command);
    EXPECT_EQ(window_->isVisible(), c.visibleAfter) << c.command;
  }
  window_->show();
  // Closing the window by a close request is different from kCommandClose, which does hide it:
  // here the window stays visible, the dialog stays alive and nothing quits.
  EXPECT_FALSE(window_->close()) << "a close request is ignored";
  EXPECT_TRUE(window_->isVisible());
  EXPECT_NE(Dialog(), nullptr);
  EXPECT_EQ(quit_->count(), 0);
}

TEST_F(MainWindowTest, ExitEndsTheProgramLikeCancel) {
  Start();
  Click(kIdEnable);
  QPointer<SettingsDialog> dialog = Dialog();
  window_->OnCommand(kCommandExit);
  ASSERT_EQ(quit_->count(), 1);
  EXPECT_EQ(quit_->at(0).at(0).toInt(), 0);
  EXPECT_FALSE(window_->isVisible());
  // The dialog is deleted through a deferred event, so the event is delivered here before the
  // guarded pointer is expected to be null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(EnabledIds(), "7") << "nothing applied";
  // By now the dialog is gone, so this also checks that Exit works without one.
  window_->OnCommand(kCommandExit);
  EXPECT_EQ(quit_->count(), 2) << "a second Exit still ends the loop";
  EXPECT_EQ(session_.CloseScanner(window_.get()), 0);
}

TEST_F(MainWindowTest, AltF4IsTheExitCommand) {
  Start();
  Dialog()->activateWindow();
  // The key press is meant for the active window, so the test stops here if the dialog never
  // becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog()));
  QTest::keyClick(Dialog(), Qt::Key_F4, Qt::AltModifier);
  EXPECT_EQ(quit_->count(), 1);
}

TEST_F(MainWindowTest, ScannerFailuresAtStartAreShownAndTheDialogStillOpens) {
  struct Case {
    const char* plan;
    Lines boxes;
    int decoders;
  };
  // Enabling is still tried after a failed open, which gives two boxes and an empty decoder list.
  // If only enabling fails, both decoders are still loaded and listed.
  const Case cases[] = {
      {"SCAN_Open=2", {"Error|Cannot open Scanner", "Error|Cannot Enable Scanner"}, 0},
      {"SCAN_Enable=5", {"Error|Cannot Enable Scanner"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    boxes_.boxes.clear();
    Fail(c.plan);
    Start();
    EXPECT_EQ(boxes_.Lines(), c.boxes);
    for (const auto& box : boxes_.boxes) EXPECT_EQ(box.owner, window_.get());
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(Control<QComboBox>(kIdDecoderList)->count(), c.decoders);
    Fail("");
    // The window goes first because it uses the session; closing the scanner afterwards lets the
    // next case open it afresh under its own plan.
    window_.reset();
    session_.CloseScanner(nullptr);
  }
}

TEST(PlatformTypeTest, OnlyPocketPcSetsTheFlag) {
  struct Case {
    const char* type;  // null: unset
    bool pocketPc;
  };
  // The match is exact and case-sensitive: a prefix, a longer name and a lower-case spelling all
  // count as other platforms.
  const Case cases[] = {{nullptr, false}, {"", false}, {"PocketPC", true},
                        {"Pocket", false}, {"PocketPC2", false}, {"pocketpc", false},
                        {"SmartPhone", false}};
  for (const Case& c : cases) {
    ce::testing::ScopedEnv type("CE_PLATFORM_TYPE", c.type ? c.type : "");
    // The helper was given an empty string in place of null, so the variable is removed here to
    // test unset separately from empty.
    if (c.type == nullptr) unsetenv("CE_PLATFORM_TYPE");
    EXPECT_EQ(IsPocketPc(), c.pocketPc) << (c.type ? c.type : "(unset)");
  }
}

}  // namespace
}  // namespace ostrivel
