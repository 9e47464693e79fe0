// PNG pictures of the window for review: its normal state, after a finished installation, after
// a failed one, and with two terminals, the second picked, failing on a read-only client.

#include <QPixmap>

#include "window_fixture.h"

namespace installer::testing {
namespace {

using ScreenshotTest = WindowFixture;

// Brings the window to one state per picture, checks by its texts or its banner that the state is
// reached, then grabs the form and saves a PNG under WINDOW_SCREENSHOT_DIR. The waits matter: the
// banner and the terminal's status come from workers, so a grab made straight after Open could
// show neither. The code checks a picture's size at most; what it shows is judged by eye.
TEST_F(ScreenshotTest, NormalAndInstalled) {
  PlugIn();
  TForm1& f = Open();
  ASSERT_TRUE(bannerPause->WaitPaused());
  // The paused rotator has posted its banner, but the window takes it only once its event loop
  // runs, which this wait does. No tick is granted, so the banner stays the same in both pictures.
  QTRY_VERIFY_WITH_TIMEOUT(!f.ImageBanner->pixmap().isNull(), 5000);
  QTest::qWait(200);
  fs::path normal = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-normal.png";
  ASSERT_TRUE(f.grab().save(QString::fromStdString(normal.string())));

  ChooseModel("Kestrel Data", "K-10");
  QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
  f.ButtonInstallClick();
  // Read with no wait in between: the click handler returns only when the installation has ended.
  ASSERT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  QTest::qWait(200);
  fs::path installed = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-installed.png";
  QPixmap shot = f.grab();
  ASSERT_TRUE(shot.save(QString::fromStdString(installed.string())));
  EXPECT_EQ(shot.size(), QSize(634, 522));
  EXPECT_GT(fs::file_size(installed), 1000u);
}

TEST_F(ScreenshotTest, Failed) {
  TForm1& f = Open();  // no terminal: the install fails at its probe
  ChooseModel("Vireo", "V1");
  // Calls the handler itself, since a click on a disabled button would do nothing.
  f.ButtonInstallClick();
  ASSERT_EQ(f.LabelTextForProgerss->text(), U("Ошибка. Orvel не установлен!"));
  QTest::qWait(200);
  fs::path failed = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-failed.png";
  ASSERT_TRUE(f.grab().save(QString::fromStdString(failed.string())));
}

TEST_F(ScreenshotTest, TwoTerminalsAndAReadOnlyClient) {
  PlugIn({"--model", "K-10"});
  fs::path other = dir / "other-terminal";
  dir.Write("other-terminal/FlashDisk/Orvel/Orvel.exe", "old client");
  fs::permissions(other / "FlashDisk/Orvel/Orvel.exe", fs::perms::owner_read);
  rig->Plug(other, "terminal-b", {"--model", "V1 Pro"});
  TForm1& f = Open();
  QTRY_VERIFY_WITH_TIMEOUT(f.ComboBoxTerminal->count() == 2, 5000);
  ChooseModel("Kestrel Data", "K-10");
  int second = f.ComboBoxTerminal->findText("terminal-b");
  ASSERT_GE(second, 0);
  f.ComboBoxTerminal->setCurrentIndex(second);
  // Setting the index does not emit activated, which Qt keeps for the user's own choice, so it is
  // sent by hand.
  Q_EMIT f.ComboBoxTerminal->activated(second);
  QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
  fs::path two = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-two-terminals.png";
  ASSERT_TRUE(f.grab().save(QString::fromStdString(two.string())));
  f.ButtonInstallClick();
  ASSERT_EQ(f.LabelTextForProgerss->text(), U("Ошибка. Orvel не установлен!"));
  QTRY_VERIFY_WITH_TIMEOUT(f.StaticTextInfo->text() == U("ТСД подключен."), 5000);
  fs::path failed = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-two-terminals-failed.png";
  ASSERT_TRUE(f.grab().save(QString::fromStdString(failed.string())));
}

}  // namespace
}  // namespace installer::testing
