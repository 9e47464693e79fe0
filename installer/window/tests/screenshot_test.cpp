// PNG pictures of the window for review: its normal state, after a finished installation and
// after a failed one.

#include <QPixmap>

#include "window_fixture.h"

namespace installer::testing {
namespace {

using ScreenshotTest = WindowFixture;

TEST_F(ScreenshotTest, NormalAndInstalled) {
  PlugIn();
  TForm1& f = Open();
  ASSERT_TRUE(bannerPause->WaitPaused());
  QTRY_VERIFY_WITH_TIMEOUT(!f.ImageBanner->pixmap().isNull(), 5000);
  QTest::qWait(200);
  fs::path normal = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-normal.png";
  ASSERT_TRUE(f.grab().save(QString::fromStdString(normal.string())));

  ChooseModel("Kestrel Data", "K-10");
  QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
  f.ButtonInstallClick();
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
  f.ButtonInstallClick();
  ASSERT_EQ(f.LabelTextForProgerss->text(), U("Ошибка. Orvel не установлен!"));
  QTest::qWait(200);
  fs::path failed = fs::path(WINDOW_SCREENSHOT_DIR) / "installer-window-failed.png";
  ASSERT_TRUE(f.grab().save(QString::fromStdString(failed.string())));
}

}  // namespace
}  // namespace installer::testing
