// The install click: over the Remote API onto a real ce-terminal, into a picked folder for
// the removable model, and its failures.

#include <QSignalSpy>

#include <algorithm>
#include <cmath>

#include "ce/temp_dir.h"
#include "window_fixture.h"

namespace installer::testing {
namespace {

// Counts the bar's paints while a deployment runs.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// Contrast of two colours as readability guidelines count it (WCAG 2): 1 to 21.
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

class InstallTest : public WindowFixture {
 protected:
  // The text over the bar is seen, readable over the filled and the empty part, in the
  // window's font.
  void ExpectSeenAndReadable(TForm1& f) {
    QLabel* label = f.LabelTextForProgerss;
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(f.ProgressBarInstall->isVisible());
    QColor text = label->palette().color(QPalette::WindowText);
    EXPECT_GE(Contrast(text, f.ProgressBarInstall->palette().color(QPalette::Highlight)), 4.5) << text.name().toStdString();
    EXPECT_GE(Contrast(text, f.ProgressBarInstall->palette().color(QPalette::Base)), 4.5) << text.name().toStdString();
    EXPECT_EQ(label->font().pixelSize(), 14);
    EXPECT_EQ(label->font().family(), f.font().family());
  }
  std::vector<int> Positions(const QSignalSpy& spy) {
    std::vector<int> values;
    for (const auto& args : spy) values.push_back(args.at(0).toInt());
    return values;
  }
};

// The same click onto the terminals that speak RAPI1: CE 5.0, and an older device.
TEST_F(InstallTest, DeploysOntoTerminalsOfTheOlderDialect) {
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--os", "5.0"}, std::vector<std::string>{"--older"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    fs::remove_all(root / "FlashDisk/Orvel");
    Unplug();
    PlugIn(options);
    TForm1& f = Open();
    ChooseModel("Kestrel Data", "K-10");
    QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
    QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
    EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
    for (const char* file : {"Orvel.exe", "Orvel.ini", "goods.csv"})
      EXPECT_TRUE(fs::exists(root / "FlashDisk/Orvel" / file)) << file;
    form.reset();
  }
}

TEST_F(InstallTest, DeploysOntoTheTerminalWhileTheBarPaintsFileByFile) {
  PlugIn();
  TForm1& f = Open();
  ChooseModel("Kestrel Data", "K-10");
  QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
  // The monitor in place shows the check mark no more; a new one shows it at its first poll.
  QSignalSpy indicator(f.ImageChekTSD, &ImageControl::pictureChanged);

  QSignalSpy spy(f.ProgressBarInstall, &QProgressBar::valueChanged);
  PaintCounter painter;
  f.ProgressBarInstall->installEventFilter(&painter);
  // Typing during the deployment must not reach the lists.
  QObject::connect(f.ProgressBarInstall, &QProgressBar::valueChanged, &f, [&](int value) {
    if (value == 40) QTest::keyClicks(f.ComboBoxModel->lineEdit(), "zz");
  });
  QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);

  EXPECT_EQ(Positions(spy), (std::vector<int>{10, 20, 40, 60, 80, 90, 100}));
  EXPECT_GE(painter.paints, 7) << "the window paints during the deployment";
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  ExpectSeenAndReadable(f);
  EXPECT_EQ(f.ComboBoxModel->currentText(), "K-10");
  for (const char* file : {"Orvel.exe", "Orvel.ini", "goods.csv"})
    EXPECT_TRUE(fs::exists(root / "FlashDisk/Orvel" / file)) << file;
  // A new monitor follows the terminal again.
  ASSERT_NE(f.ChekTSDThread, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(!indicator.isEmpty(), 5000);
  EXPECT_TRUE(indicator.first().at(0).toString().endsWith("SignCheck64.bmp"));
  EXPECT_FALSE(f.installing());
}

// No terminal answers the probe, so the deployment never showed the bar: the failure must
// show it. A success after it reads as well, in the same font.
TEST_F(InstallTest, FailedDeploymentIsSeenInRedAndTheNextSuccessReads) {
  TForm1& f = Open();
  ChooseModel("Vireo", "V1");
  QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Ошибка. Orvel не установлен!"));
  ExpectSeenAndReadable(f);
  QColor failed = f.LabelTextForProgerss->palette().color(QPalette::WindowText);
  EXPECT_GT(failed.red(), 2 * std::max(failed.green(), failed.blue())) << "red: " << failed.name().toStdString();
  EXPECT_NE(f.ChekTSDThread, nullptr);

  PlugIn();
  QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
  QTest::mouseClick(f.ButtonInstall, Qt::LeftButton);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  ExpectSeenAndReadable(f);
  EXPECT_NE(f.LabelTextForProgerss->palette().color(QPalette::WindowText), failed);
}

TEST_F(InstallTest, ModelWithoutFolderEndsWithRedStatusAndKeepsTheMonitor) {
  TForm1& f = Open();
  ThreadChekTSD* monitor = f.ChekTSDThread.get();
  for (const char* model : {"V3 Beta", "typed by hand"}) {
    SCOPED_TRACE(model);
    Pick(f.ComboBoxBrend, "Vireo");
    Type(f.ComboBoxModel, U(model));
    f.ButtonInstallClick();  // the monitor may have disabled the button already
    EXPECT_EQ(f.StaticTextInfo->text(), U("Ошибка. Не удалось найти путь установки на ПК, для выбранной модели."));
    EXPECT_TRUE(f.StaticTextInfo->styleSheet().contains("red"));
    EXPECT_EQ(f.ChekTSDThread.get(), monitor);
    EXPECT_TRUE(f.ProgressBarInstall->isHidden());
  }
  // The next poll replaces the text; the colour stays.
  QTRY_COMPARE_WITH_TIMEOUT(f.StaticTextInfo->text(), U("Подключите терминал сбора данных к ПК."), 5000);
  EXPECT_TRUE(f.StaticTextInfo->styleSheet().contains("red"));
}

TEST_F(InstallTest, RemovableModelCopiesIntoThePickedFolderOrIsCancelled) {
  TForm1& f = Open();
  ce::testing::TempDir target;
  ChooseModel("Норд-Скан", "DT-970");

  pickedFolder = std::nullopt;
  f.ButtonInstallClick();
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Установка Orvel прервана!"));
  EXPECT_TRUE(fs::is_empty(target.path()));
  EXPECT_NE(f.ChekTSDThread, nullptr);

  pickedFolder = target.path();
  QSignalSpy spy(f.ProgressBarInstall, &QProgressBar::valueChanged);
  f.ButtonInstallClick();
  EXPECT_EQ(folderDialogs, 2);
  EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
  EXPECT_EQ(Positions(spy), (std::vector<int>{10, 20, 40, 60, 80, 100}));
  for (const char* file : {"Orvel.exe", "Orvel.ini", "goods.csv"})
    EXPECT_TRUE(fs::exists(target.path() / file)) << file;
  EXPECT_NE(f.ChekTSDThread, nullptr);
}

// The removable model's poll is mostly its 250 ms pause, so the click lands inside a poll:
// the stop waits for it, and nothing the old monitor posted reaches the window afterwards.
TEST_F(InstallTest, StoppingTheMonitorMidPollNeitherDeadlocksNorLetsItsPostsThrough) {
  TForm1& f = Open();
  ce::testing::TempDir target;
  pickedFolder = target.path();
  ChooseModel("Норд-Скан", "DT-970");
  for (int round = 0; round < 3; ++round) {
    QTest::qWait(120);
    f.StaticTextInfo->setText("marker");
    f.ButtonInstallClick();
    EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
    // Only the new monitor's first poll (about 300 ms away) may change the status.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.StaticTextInfo->text(), "marker") << "round " << round;
  }
  EXPECT_TRUE(fs::exists(target.path() / "Orvel.exe"));
}

}  // namespace
}  // namespace installer::testing
