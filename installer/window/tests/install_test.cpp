// The install click: over the Remote API onto a real ce-terminal, into a picked folder for
// the removable model, and its failures.

#include <QFontMetrics>
#include <QSignalSpy>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <functional>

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

// The error outlives 5 s of polls (100, granted one by one) with a terminal present, until the
// user picks again; the monitor's texts then come in their own colours, never in red.
TEST_F(InstallTest, ModelWithoutFolderKeepsItsRedErrorUntilTheUserChoosesAgain) {
  steppedMonitor = true;
  PlugIn();
  TForm1& f = Open();
  ThreadChekTSD* monitor = f.ChekTSDThread.get();
  auto poll = [&](int n) {
    ASSERT_TRUE(monitorPause->Tick(n));
    QCoreApplication::processEvents();
  };
  poll(1);
  EXPECT_EQ(f.StaticTextInfo->text(), U("ТСД подключен."));
  const QString error = U("Ошибка. Не удалось найти путь установки на ПК, для выбранной модели.");
  for (const char* model : {"V3 Beta", "typed by hand"}) {
    SCOPED_TRACE(model);
    Pick(f.ComboBoxBrend, "Vireo");
    Type(f.ComboBoxModel, U(model));
    f.ButtonInstallClick();  // the monitor may have disabled the button already
    EXPECT_EQ(f.StaticTextInfo->text(), error);
    EXPECT_TRUE(f.StaticTextInfo->styleSheet().contains("red"));
    EXPECT_EQ(f.ChekTSDThread.get(), monitor);
    EXPECT_TRUE(f.ProgressBarInstall->isHidden());
    for (int i = 0; i < 100; ++i) {
      poll(1);
      ASSERT_EQ(f.StaticTextInfo->text(), error) << "poll " << i + 1;
      ASSERT_TRUE(f.StaticTextInfo->styleSheet().contains("red")) << "poll " << i + 1;
    }
  }
  // A new choice lets the monitor speak again, in green for a connected terminal.
  Pick(f.ComboBoxModel, "V1");
  poll(1);
  EXPECT_EQ(f.StaticTextInfo->text(), U("ТСД подключен."));
  EXPECT_FALSE(f.StaticTextInfo->styleSheet().contains("red")) << f.StaticTextInfo->styleSheet().toStdString();
  const QString connected = f.StaticTextInfo->styleSheet();
  Unplug();
  poll(1);
  EXPECT_EQ(f.StaticTextInfo->text(), U("Подключите терминал сбора данных к ПК."));
  EXPECT_FALSE(f.StaticTextInfo->styleSheet().contains("red"));
  EXPECT_NE(f.StaticTextInfo->styleSheet(), connected) << "each text its colour";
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

// The real library with its CeWriteFile counted; the hook runs on the deploying (window's)
// thread inside the write numbered `hookAt`, that is mid-file.
std::atomic<int> writes{0};
int hookAt = 0;
std::function<void()> writeHook;
rapi::CeWriteFileFn realWrite = nullptr;
int32_t HookedWrite(uint32_t file, const void* data, uint32_t size, uint32_t* written, void* overlapped) {
  if (++writes == hookAt && writeHook) writeHook();
  return realWrite(file, data, size, written, overlapped);
}

class HookedModule : public RapiModule {
 public:
  explicit HookedModule(std::unique_ptr<RapiLibrary> real) : real_(std::move(real)) {
    realWrite = reinterpret_cast<rapi::CeWriteFileFn>(real_->Symbol("CeWriteFile"));
  }
  void* Symbol(const char* name) const override {
    if (std::string_view(name) == "CeWriteFile") return reinterpret_cast<void*>(&HookedWrite);
    return real_->Symbol(name);
  }

 private:
  std::unique_ptr<RapiLibrary> real_;
};

// A close in the middle of a file of a deployment of several: the window asks; "no" lets the
// deployment finish; "yes" stops it at the next block, deletes the file under way on the
// terminal, shows "Установка Orvel прервана!" and closes. Meanwhile the banner keeps turning and
// is painted.
TEST_F(InstallTest, CloseDuringTheDeploymentAsksThenStopsCleanlyAndCloses) {
  fs::path dist = dir / "Resources/Kestrel";
  for (const char* name : {"a.bin", "b.bin", "c.bin"})
    dir.Write(std::string("Resources/Kestrel/") + name, std::string(6 * kCopyBlockSize, name[0]));
  // The first file of at least three blocks after another file: the close comes in its second.
  const std::vector<std::string> order = Rapi::ListFilesInDir(dist);
  size_t underWay = 0;
  int before = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    int blocks = static_cast<int>((fs::file_size(dist / order[i]) + kCopyBlockSize - 1) / kCopyBlockSize);
    if (i > 0 && blocks >= 3) {
      underWay = i;
      break;
    }
    before += blocks;
  }
  ASSERT_GT(underWay, 0u);
  hookAt = before + 2;

  PlugIn();
  FormServices services = Services();
  services.loadRapi = [](const fs::path&) -> std::unique_ptr<RapiModule> {
    std::string error;
    return std::make_unique<HookedModule>(RapiLibrary::LoadFile(RAPI_LIBRARY_PATH, &error));
  };
  form = std::make_unique<TForm1>(services);
  TForm1& f = *form;
  f.show();
  ASSERT_NE(bannerPause, nullptr);
  ASSERT_TRUE(bannerPause->WaitPaused());
  ChooseModel("Kestrel Data", "K-10");
  int bannersWhileInstalling = 0;
  QObject::connect(f.ImageBanner, &ImageControl::pictureChanged, &f, [&] { bannersWhileInstalling += f.installing(); });
  PaintCounter bannerPaints;
  f.ImageBanner->installEventFilter(&bannerPaints);
  writeHook = [&] {
    bannerPause->Tick(5);  // the rotator turns (every 5 s in the sample) while the window deploys
    QMetaObject::invokeMethod(&f, [&f] { f.close(); }, Qt::QueuedConnection);
  };

  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "stop" : "go on");
    fs::remove_all(root / "FlashDisk/Orvel");
    fs::remove(root / "ce-terminal.processes");
    confirmStop = yes;
    stopQuestions = 0;
    writes = 0;
    bannersWhileInstalling = 0;
    bannerPaints.paints = 0;
    f.ButtonInstallClick();
    EXPECT_EQ(stopQuestions, 1);
    EXPECT_GE(writes.load(), hookAt);
    EXPECT_GE(bannersWhileInstalling, 1) << "the banner turned during the deployment";
    EXPECT_GE(bannerPaints.paints, 1) << "and was painted";
    if (!yes) {
      EXPECT_EQ(f.LabelTextForProgerss->text(), U("Orvel установлен!"));
      EXPECT_TRUE(f.isVisible());
      for (const std::string& name : order) EXPECT_TRUE(fs::exists(root / "FlashDisk/Orvel" / name)) << name;
      continue;
    }
    EXPECT_EQ(f.LabelTextForProgerss->text(), U("Установка Orvel прервана!"));
    EXPECT_FALSE(f.isVisible()) << "closed once the deployment had stopped";
    EXPECT_EQ(f.ChekTSDThread, nullptr);
    for (size_t i = 0; i < order.size(); ++i) {
      fs::path copy = root / "FlashDisk/Orvel" / order[i];
      if (i < underWay) {
        EXPECT_TRUE(fs::exists(copy)) << order[i];
      } else {
        EXPECT_FALSE(fs::exists(copy)) << order[i] << ": no partial file";
      }
    }
    EXPECT_FALSE(fs::exists(root / "ce-terminal.processes")) << "nothing started";
  }
  writeHook = nullptr;
}

// A failed deployment says what failed, where and why, beside the fixed texts, which stay: the
// cause fits its place, every cause is in its tooltip, and the next choice clears it.
TEST_F(InstallTest, FailedDeploymentShowsItsCauseBesideTheFixedTexts) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> parts;  // of the cause; "%T" the terminal plugged last
    bool whole;                      // every part on screen: one cause, uncut
    int more = 0;                    // causes after the first
  };
  const std::string longName = "a-catalogue-file-whose-name-is-much-longer-than-the-status-box-is-wide.csv";
  const Case cases[] = {
      {"a read-only client on the terminal",
       [&] {
         dir.Write("terminal/FlashDisk/Orvel/Orvel.exe", "old client");
         fs::permissions(root / "FlashDisk/Orvel/Orvel.exe", fs::perms::owner_read | fs::perms::group_read);
         PlugIn();
       },
       {"cannot create regular file '\\FlashDisk\\Orvel\\Orvel.exe' on the terminal \"%T\"",
        "Access is denied (error 5)"},
       true},
      {"two read-only files",
       [&] {
         for (const char* name : {"Orvel.exe", "goods.csv"}) {
           dir.Write(std::string("terminal/FlashDisk/Orvel/") + name, "old");
           fs::permissions(root / "FlashDisk/Orvel" / name, fs::perms::owner_read);
         }
         PlugIn();
       },
       {"'\\FlashDisk\\Orvel\\Orvel.exe' on the terminal \"%T\": Access is denied (error 5)",
        "'\\FlashDisk\\Orvel\\goods.csv' on the terminal \"%T\": Access is denied (error 5)"},
       false, 1},
      {"a terminal that takes no file over 64 KiB",
       [&] {
         dir.Write("Resources/Kestrel/" + longName, std::string(200000, 'g'));
         struct rlimit before{};
         getrlimit(RLIMIT_FSIZE, &before);
         struct rlimit small{65536, before.rlim_max};
         // The terminal inherits both; its writes beyond the limit fail as on a full drive.
         auto previous = std::signal(SIGXFSZ, SIG_IGN);
         setrlimit(RLIMIT_FSIZE, &small);
         PlugIn();
         setrlimit(RLIMIT_FSIZE, &before);
         std::signal(SIGXFSZ, previous);
       },
       {"error writing '\\FlashDisk\\Orvel\\" + longName + "' on the terminal \"%T\"",
        "The system cannot write to the specified device (error 29)"},
       false},
      {"no terminal at all", [] {}, {"cannot connect to the terminal: "}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form.reset();
    Unplug();
    fs::remove_all(root / "FlashDisk");
    fs::create_directories(root / "FlashDisk");
    c.arrange();
    TForm1& f = Open();
    ChooseModel("Kestrel Data", "K-10");
    if (terminal) {
      QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled() && f.StaticTextInfo->text() == U("ТСД подключен."), 10000);
    }
    f.ButtonInstallClick();
    EXPECT_EQ(f.LabelTextForProgerss->text(), U("Ошибка. Orvel не установлен!"));
    ASSERT_TRUE(f.LabelFailureCause->isVisible());
    QString shown = f.LabelFailureCause->text().remove(QChar(0x200B));
    QString all = f.LabelFailureCause->toolTip();
    for (std::string part : c.parts) {
      if (size_t at = part.find("%T"); at != std::string::npos) part.replace(at, 2, "terminal-" + std::to_string(plugged));
      EXPECT_TRUE(all.contains(QString::fromStdString(part))) << all.toStdString() << " lacks " << part;
      if (c.whole) {
        EXPECT_TRUE(shown.contains(QString::fromStdString(part))) << shown.toStdString() << " lacks " << part;
      }
    }
    const QString more = c.more > 0 ? U(" (и ещё ") + QString::number(c.more) + ")" : QString();
    EXPECT_TRUE(shown.endsWith(more)) << shown.toStdString();
    shown.chop(more.size());
    EXPECT_EQ(all.count('\n'), c.more) << all.toStdString();
    // A cut cause is the first one's beginning.
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), !c.whole && c.more == 0) << shown.toStdString();
    if (shown.endsWith(QChar(0x2026))) shown.chop(1);
    EXPECT_TRUE(all.startsWith(shown)) << shown.toStdString();
    // Wrapped inside its place, under the status text's first line, clear of the button.
    QFontMetrics metrics(f.LabelFailureCause->font());
    QRect needed = metrics.boundingRect(QRect(0, 0, f.LabelFailureCause->width(), 10000), Qt::TextWordWrap,
                                        f.LabelFailureCause->text());
    EXPECT_LE(needed.width(), f.LabelFailureCause->width());
    EXPECT_LE(needed.height(), f.LabelFailureCause->height());
    EXPECT_GE(f.LabelFailureCause->y(), f.StaticTextInfo->y() + metrics.lineSpacing());
    EXPECT_FALSE(f.LabelFailureCause->geometry().intersects(f.ButtonInstall->geometry()));
    // The monitor's own text comes back in its words; the cause stays until the user chooses.
    const QString status = terminal ? U("ТСД подключен.") : U("Подключите терминал сбора данных к ПК.");
    QTRY_VERIFY_WITH_TIMEOUT(f.StaticTextInfo->text() == status, 5000);
    EXPECT_TRUE(f.LabelFailureCause->isVisible());
    QRect statusNeeds = QFontMetrics(f.StaticTextInfo->font())
                            .boundingRect(QRect(0, 0, f.StaticTextInfo->width(), 10000), Qt::TextWordWrap, status);
    EXPECT_LE(f.StaticTextInfo->y() + statusNeeds.height(), f.LabelFailureCause->y()) << "the cause covers the status";
    Pick(f.ComboBoxModel, "K-10");
    EXPECT_FALSE(f.LabelFailureCause->isVisible());
  }
}

}  // namespace
}  // namespace installer::testing
