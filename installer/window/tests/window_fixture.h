#pragma once
// A TForm1 beside a fresh Resources folder (the built sample catalogue, distributions and
// pictures), with the real librapi, the offscreen platform and seams for the banner pauses,
// the folder dialog and the browser.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ce/recording_message_box.h"
#include "ce/temp_dir.h"
#include "general.h"
#include "installer/trace.h"
#include "rapi/link_rig.h"
#include "rapi/rapi.h"

// QTest's waits report to QTest, not to GoogleTest: a wait that ran out only returned from the
// test, which then passed. These fail the test.
#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                    \
  do {                                                                                             \
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(expr); }, timeout)) << "waited for " #expr; \
  } while (false)
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                 \
  do {                                                                                       \
    (void)QTest::qWaitFor([&] { return (actual) == (expected); }, timeout);                 \
    ASSERT_EQ((actual), (expected)) << "waited " << (timeout) << " ms";                      \
  } while (false)

namespace installer::testing {

namespace fs = std::filesystem;

// The rotator's seconds, granted one by one by the test.
class SteppedPause : public WorkerPause {
 public:
  bool Pause(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex_);
    durations_.push_back(duration);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return stop_ || ticks_ > 0; });
    waiting_ = false;
    if (stop_) return false;
    --ticks_;
    return true;
  }
  void RequestStop() override {
    std::lock_guard lock(mutex_);
    stop_ = true;
    changed_.notify_all();
  }
  bool StopRequested() const override {
    std::lock_guard lock(mutex_);
    return stop_;
  }
  // Waits until the worker sits in a pause (having posted what it shows).
  bool WaitPaused() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return waiting_ && ticks_ == 0; });
  }
  // Lets `n` seconds pass, one at a time, each time until the worker pauses again.
  bool Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      if (!WaitPaused()) return false;
      {
        std::lock_guard lock(mutex_);
        ++ticks_;
        waiting_ = false;
        changed_.notify_all();
      }
      if (!WaitPaused()) return false;
    }
    return true;
  }
  std::vector<std::chrono::milliseconds> durations() const {
    std::lock_guard lock(mutex_);
    return durations_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool waiting_ = false;
  int ticks_ = 0;
  std::vector<std::chrono::milliseconds> durations_;
};

inline QString U(const char* text) { return QString::fromUtf8(text); }

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(WINDOW_RESOURCES_DIR, dir / "Resources", fs::copy_options::recursive);
    fs::create_directories(root / "FlashDisk");
    previousTrace = SetTraceSink([this](std::string_view line) {
      std::lock_guard lock(traceMutex);
      traces.emplace_back(line);
    });
    // A link manager of the test's own, and no terminal until a test plugs one in.
    rig = std::make_unique<rapi::testing::LinkRig>(RAPI_LINK_MANAGER, CE_TERMINAL_PATH, dir.path());
    socket = std::make_unique<ce::testing::ScopedEnv>(rapi::kRapiLinkSocketVariable, rig->socketPath());
  }
  void TearDown() override {
    // A stepped pause may hold a worker that the window is about to stop.
    form.reset();
    Unplug();
    SetTraceSink(previousTrace);
  }

  void WriteCatalogue(const std::string& xml) { dir.Write("Resources/MenuRes.xml", xml); }

  FormServices Services() {
    FormServices s;
    s.exeDir = dir.path();
    s.loadRapi = [this](const fs::path&) -> std::unique_ptr<RapiModule> {
      if (!withRapi) return nullptr;
      std::string error;
      return RapiLibrary::LoadFile(RAPI_LIBRARY_PATH, &error);
    };
    s.bannerPause = [this]() -> std::unique_ptr<WorkerPause> {
      if (realBannerPause) return std::make_unique<TimedPause>();
      auto pause = std::make_unique<SteppedPause>();
      bannerPause = pause.get();
      return pause;
    };
    s.pickFolder = [this](QWidget*) {
      ++folderDialogs;
      return pickedFolder;
    };
    s.openUrl = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
    s.monitorPause = [this]() -> std::unique_ptr<WorkerPause> {
      if (!steppedMonitor) return std::make_unique<TimedPause>();
      auto pause = std::make_unique<SteppedPause>();
      monitorPause = pause.get();
      return pause;
    };
    s.confirmStop = [this](QWidget*) {
      ++stopQuestions;
      return confirmStop;
    };
    return s;
  }

  TForm1& Open() {
    form = std::make_unique<TForm1>(Services());
    form->show();
    return *form;
  }

  // Plugs a terminal into the manager the window asks.
  void PlugIn(const std::vector<std::string>& options = {}) {
    terminal = &rig->Plug(root, "terminal-" + std::to_string(++plugged), options);
  }
  void Unplug() {
    if (terminal) terminal->Stop();
    terminal = nullptr;
  }

  // The user picks entry `text` from `list`, as the drop-down does: current entry, then activated.
  static void Pick(QComboBox* list, const QString& text) {
    int index = list->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    list->setCurrentIndex(index);
    Q_EMIT list->activated(index);
  }

  // The user types into a list; each keystroke fires its change handler.
  static void Type(QComboBox* list, const QString& text) {
    list->lineEdit()->clear();
    // Key events that carry the text, Cyrillic included (keyClicks takes ASCII only).
    for (QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(list->lineEdit(), &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(list->lineEdit(), &release);
    }
  }

  // The user pastes `text` over the list's text: one edit, one change.
  static void Paste(QComboBox* list, const QString& text) {
    list->lineEdit()->selectAll();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(list->lineEdit(), &press);
  }

  void ChooseModel(const char* maker, const char* model) {
    Pick(form->ComboBoxBrend, U(maker));
    Pick(form->ComboBoxModel, U(model));
  }

  bool Traced(const std::string& fragment) {
    std::lock_guard lock(traceMutex);
    for (const auto& t : traces)
      if (t.find(fragment) != std::string::npos) return true;
    return false;
  }

  ce::testing::TempDir dir;
  fs::path root = dir / "terminal";
  bool withRapi = true;
  bool realBannerPause = false;
  SteppedPause* bannerPause = nullptr;
  bool steppedMonitor = false;          // the monitor's polls granted one by one
  SteppedPause* monitorPause = nullptr;  // the latest monitor's
  bool confirmStop = true;               // the answer to the question on a close mid-deployment
  int stopQuestions = 0;
  std::optional<fs::path> pickedFolder;
  int folderDialogs = 0;
  std::vector<std::string> opened;
  ce::testing::RecordingMessageBoxSink boxes;
  std::unique_ptr<rapi::testing::LinkRig> rig;
  std::unique_ptr<ce::testing::ScopedEnv> socket;
  rapi::testing::SpawnedProgram* terminal = nullptr;
  int plugged = 0;
  std::unique_ptr<TForm1> form;
  std::mutex traceMutex;
  std::vector<std::string> traces;
  TraceSink previousTrace;
};

}  // namespace installer::testing
