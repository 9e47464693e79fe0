// ThreadChekTSD: the indicator's states, the button rules, plugging and unplugging a real
// ce-terminal, stopping.

#include <QSignalSpy>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "window_fixture.h"

namespace installer::testing {
namespace {

// Checks the terminal monitor at three levels: the step function that turns a state and a presence
// into picture, next state, button rule and status; the worker driven by a fake probe; and the
// open window with a real terminal process. Worker tests count probes and collect reports through
// callbacks that run on the worker's thread, so what the test thread also reads while it runs is
// atomic or under a mutex. Window tests spy on the picture control and let the event loop run
// until the expected pictures arrive.
constexpr const char* kMaker = "Выберите производителя терминала";
constexpr const char* kModel = "Выберите модель терминала";

TEST(PresenceStates, FollowTheTransitionTable) {
  // Pictures 1 to 4 are spinner frames, 10 is the check mark and 0 means that nothing new is to be
  // shown. State 4 wraps to 1, so absence cycles 1, 2, 3, 4, 1. Absence in state 10 gives frame 1
  // and state 2, the same as a fresh start from state 1.
  struct Case { int state; bool present; int picture; int after; ButtonRule button; };
  const Case cases[] = {
      {1, false, 1, 2, ButtonRule::Disable}, {2, false, 2, 3, ButtonRule::Disable},
      {3, false, 3, 4, ButtonRule::Disable}, {4, false, 4, 1, ButtonRule::Disable},
      {1, true, 10, 10, ButtonRule::Enable},  {3, true, 10, 10, ButtonRule::Enable},
      {10, true, 0, 10, ButtonRule::Enable},  {10, false, 1, 2, ButtonRule::Disable},
  };
  for (const Case& c : cases) {
    PresenceStep step = NextPresenceStep(c.state, c.present, "Vireo", "V1");
    EXPECT_EQ(step.picture, c.picture) << c.state << c.present;
    EXPECT_EQ(step.state, c.after) << c.state << c.present;
    EXPECT_EQ(step.button, c.button) << c.state << c.present;
    EXPECT_STREQ(step.status, c.present ? "ТСД подключен." : "Подключите терминал сбора данных к ПК.");
  }
  // A present terminal never disables the button; a placeholder leaves it alone.
  EXPECT_EQ(NextPresenceStep(1, true, kMaker, "V1").button, ButtonRule::Unchanged);
  EXPECT_EQ(NextPresenceStep(10, true, "Vireo", kModel).button, ButtonRule::Unchanged);
  EXPECT_EQ(PresencePicture(10), "Resources/Picture/SignCheck64.bmp");
  EXPECT_EQ(PresencePicture(3), "Resources/Picture/spinner3.bmp");
}

// The real pause, told to the test: it says when the worker has entered it, and lasts long
// enough that only the stop can end it while the test runs.
class WatchedPause : public TimedPause {
 public:
  bool Pause(std::chrono::milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      ++entered_;
    }
    changed_.notify_all();
    bool goOn = TimedPause::Pause(std::chrono::seconds(20));
    std::lock_guard lock(mutex_);
    endedByStop_ = !goOn;
    return goOn;
  }
  // False when the worker did not enter a pause within the time.
  bool WaitUntilEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return entered_ > 0; });
  }
  int entered() const {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  bool endedByStop() const {
    std::lock_guard lock(mutex_);
    return endedByStop_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  bool endedByStop_ = false;
};

TEST(ThreadChekTSDStop, StopDuringThePauseEndsWithoutAnotherCheck) {
  ListSnapshot lists;
  std::atomic<int> checks{0};
  std::atomic<int> posts{0};
  ce::testing::TempDir dir;
  auto owned = std::make_unique<WatchedPause>();
  WatchedPause& pause = *owned;
  ThreadChekTSD monitor([&](const std::string&) { ++checks; return false; }, lists, dir.path(), std::move(owned),
                        [&](ThreadChekTSD::Report) { ++posts; });
  ASSERT_TRUE(monitor.Start());
  ASSERT_TRUE(pause.WaitUntilEntered());
  EXPECT_EQ(checks.load(), 1);
  EXPECT_EQ(posts.load(), 1) << "the poll is posted before its pause";
  monitor.Stop();  // returns once the thread has ended
  EXPECT_TRUE(pause.endedByStop()) << "the stop ends the pause at once";
  EXPECT_EQ(pause.entered(), 1);
  EXPECT_EQ(checks.load(), 1) << "no check after the stop";
}

// The frames are decoded once: a picture file that goes away after its first turn is still
// shown, and one missing at first is shown once it is there.
TEST(ThreadChekTSDPictures, EachFrameIsDecodedOnceWhenItCanBe) {
  class NoPause : public TimedPause {
   public:
    bool Pause(std::chrono::milliseconds) override { return !StopRequested(); }
  };
  ce::testing::TempDir dir;
  fs::path folder = dir / "Resources/Picture";
  fs::create_directories(folder);
  auto frame = [&](int n) { return folder / ("spinner" + std::to_string(n) + ".bmp"); };
  auto draw = [&](int n) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(n * 50, 0, 0));
    ASSERT_TRUE(image.save(QString::fromStdString(frame(n).string()), "BMP"));
  };
  for (int n : {1, 3, 4}) draw(n);
  ListSnapshot lists;
  std::mutex mutex;
  std::vector<QImage> shown;
  int checks = 0;  // worker's own
  auto probe = [&](const std::string&) {
    if (++checks == 5) {
      for (int n : {1, 3, 4}) fs::remove(frame(n));
      draw(2);
    }
    return false;
  };
  std::condition_variable posted;
  ThreadChekTSD monitor(probe, lists, dir.path(), std::make_unique<NoPause>(), [&](ThreadChekTSD::Report r) {
    {
      std::lock_guard lock(mutex);
      shown.push_back(r.image);
    }
    posted.notify_all();
  });
  ASSERT_TRUE(monitor.Start());
  {
    std::unique_lock lock(mutex);
    posted.wait_for(lock, std::chrono::seconds(10), [&] { return shown.size() >= 8; });
  }
  monitor.Stop();
  ASSERT_GE(shown.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    int n = static_cast<int>(i % 4) + 1;
    EXPECT_EQ(shown[i].isNull(), i == 1) << "poll " << i + 1 << ", spinner" << n;
    if (!shown[i].isNull()) {
      EXPECT_EQ(shown[i].pixelColor(0, 0), QColor(n * 50, 0, 0)) << "poll " << i + 1;
    }
  }
}

class MonitorTest : public WindowFixture {
 protected:
  long Count(const std::string& trace) {
    std::lock_guard lock(traceMutex);
    return std::count(traces.begin(), traces.end(), FrameTrace(trace));
  }
  static QStringList Names(const QSignalSpy& spy) {
    QStringList names;
    for (const auto& args : spy) names << fs::path(args.at(0).toString().toStdString()).filename().c_str();
    return names;
  }
};

TEST_F(MonitorTest, SpinsWhileAbsentChecksOnceWhenPluggedAndRestartsWhenUnplugged) {
  TForm1& f = Open();
  QSignalSpy pictures(f.ImageChekTSD, &ImageControl::pictureChanged);
  QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 6, 10000);
  EXPECT_EQ(Names(pictures).mid(0, 6),
            QStringList({"spinner1.bmp", "spinner2.bmp", "spinner3.bmp", "spinner4.bmp", "spinner1.bmp", "spinner2.bmp"}));
  EXPECT_FALSE(f.ButtonInstall->isEnabled());
  EXPECT_EQ(f.StaticTextInfo->text(), U("Подключите терминал сбора данных к ПК."));

  // Present, but nothing chosen: the button stays as it is.
  PlugIn();
  QTRY_VERIFY_WITH_TIMEOUT(Names(pictures).contains("SignCheck64.bmp"), 10000);
  QTRY_COMPARE_WITH_TIMEOUT(f.StaticTextInfo->text(), U("ТСД подключен."), 5000);
  EXPECT_FALSE(f.ButtonInstall->isEnabled());
  ChooseModel("Kestrel Data", "K-20 Pro");
  f.ButtonInstall->setEnabled(false);
  QTRY_VERIFY_WITH_TIMEOUT(f.ButtonInstall->isEnabled(), 5000);
  // Three more polls with the terminal present, each posted before the next one starts.
  const long polls = Count("ТСД Доступен");
  QTRY_VERIFY_WITH_TIMEOUT(Count("ТСД Доступен") >= polls + 3, 5000);
  EXPECT_EQ(Names(pictures).count("SignCheck64.bmp"), 1) << "the check mark is loaded once";
  EXPECT_EQ(Names(pictures).last(), "SignCheck64.bmp");

  pictures.clear();
  Unplug();
  QTRY_VERIFY_WITH_TIMEOUT(!pictures.isEmpty(), 10000);
  EXPECT_EQ(Names(pictures).first(), "spinner1.bmp");
  QTRY_VERIFY_WITH_TIMEOUT(!f.ButtonInstall->isEnabled(), 5000);
  EXPECT_EQ(f.StaticTextInfo->text(), U("Подключите терминал сбора данных к ПК."));
}

TEST_F(MonitorTest, MissingFramePictureIsTracedAndTheMonitorGoesOn) {
  fs::remove(dir / "Resources/Picture/spinner2.bmp");
  TForm1& f = Open();
  QSignalSpy pictures(f.ImageChekTSD, &ImageControl::pictureChanged);
  QTRY_VERIFY_WITH_TIMEOUT(pictures.size() >= 4, 10000);
  // The missing frame gives no pictureChanged signal, yet the state still moves on from 2 to 3.
  EXPECT_EQ(Names(pictures).mid(0, 4), QStringList({"spinner1.bmp", "spinner3.bmp", "spinner4.bmp", "spinner1.bmp"}));
  EXPECT_TRUE(Traced("spinner2.bmp"));
}

TEST_F(MonitorTest, ClosingTheWindowStopsBothWorkers) {
  TForm1& f = Open();
  ASSERT_NE(f.ChekTSDThread, nullptr);
  f.close();
  EXPECT_EQ(f.ChekTSDThread, nullptr);
  // The window is released with the workers gone; what they posted before may not reach it.
  form.reset();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace
}  // namespace installer::testing
