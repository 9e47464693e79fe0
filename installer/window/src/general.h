#pragma once
// Unit General: TForm1, the installer's one window. The constructor lays the form out and runs
// FormCreate; the handlers carry the form's names. Deployment and presence logic live in the
// installer core; the two workers never touch a widget.

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/twou_array.h"
#include "image_control.h"
#include "installer/rapi_library.h"
#include "installer/rapi_unit.h"
#include "list_snapshot.h"
#include "terminal_choice.h"
#include "thread_banner_show.h"
#include "thread_chek_tsd.h"

namespace installer {

// What the window takes from its surroundings; every member has a working default.
struct FormServices {
  std::filesystem::path exeDir;  // empty: the folder of the running executable
  // Loads the Remote API library; null when it is missing.
  std::function<std::unique_ptr<::installer::RapiModule>(const std::filesystem::path& exeDir)> loadRapi;
  std::function<std::unique_ptr<WorkerPause>()> bannerPause;  // the rotator's seconds
  WorkerSpawner spawn;                                        // threads of both workers
  // The folder dialog for the removable model; nullopt when cancelled.
  std::function<std::optional<std::filesystem::path>(QWidget* owner)> pickFolder;
  std::function<void(const QUrl&)> openUrl;  // the desktop's browser
  std::function<std::unique_ptr<WorkerPause>()> monitorPause;  // the presence monitor's 50 ms
  // Asked when the window is closed during a deployment: true stops it.
  std::function<bool(QWidget* owner)> confirmStop;
};

// Points the Remote API at the terminal `device` names (empty: the only one connected), on the
// thread that will connect, while no other thread connects.
void AimRemoteApi(const std::string& device);

// What the status text tells, which chooses its colour.
enum class StatusKind { Error, Connected, Waiting };

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(FormServices services = {}, QWidget* parent = nullptr);
  // Stops the monitor and the rotator and waits for them before anything is released.
  ~TForm1() override;

  // --- Controls, in the form's order ---
  ImageControl* ImageSupport;
  ImageControl* Image1C;
  ImageControl* ImageQ;
  ImageControl* ImageBanner;
  ImageControl* ImageChekTSD;
  QLabel* LabelTextForProgerss;
  ImageControl* Logo;
  ImageControl* LogoText;
  ImageControl* Logo2;
  ImageControl* Logo2Text;
  ImageControl* stick;
  ImageControl* stick2;
  ImageControl* stick3;
  ImageControl* Phone;
  QComboBox* ComboBoxBrend;
  QComboBox* ComboBoxModel;
  QLabel* StaticTextInfo;
  QPushButton* ButtonInstall;
  QProgressBar* ProgressBarInstall;
  QLabel* DownloadCaptition;
  QLabel* DownLoadActiveSync;
  QLabel* DownloadWmDC;
  // Beyond the design: the terminal installed onto, and its model or that it has left.
  QComboBox* ComboBoxTerminal;
  QLabel* LabelTerminal;
  // Beyond the design: why the last deployment failed, under the status text's first line.
  QLabel* LabelFailureCause;

  // --- What unit General keeps for the program's run ---
  std::filesystem::path ExeDir;
  TwouArray ModelTable;
  TwouArray BannerTable;
  BannerState Banners;  // CurrentBanner and BannerHover
  std::unique_ptr<::installer::RapiModule> RapiModule;
  std::unique_ptr<ThreadChekTSD> ChekTSDThread;
  std::unique_ptr<ThreadBannerShow> BannerShowThread;

  bool installing() const { return installing_; }
  // The catalogue could not be read: its box was shown and nothing can be installed.
  bool catalogueFailed() const { return catalogueFailed_; }

  // The status text in the colour of its meaning. An error stays until the user changes maker
  // or model: the monitor's polls do not write over it.
  void ShowStatus(const std::string& text, StatusKind kind);
  // Why the deployment failed, until the next install or choice; every cause in its tooltip.
  void ShowFailureCause(const std::vector<std::string>& causes);
  void HideFailureCause();
  const TerminalChoice& terminalChoice() const { return choice_; }

 public Q_SLOTS:
  void ComboBoxBrendChange();
  void ComboBoxModelChange();
  void ButtonInstallClick();
  void ImageBannerClick();
  void ImageBannerMouseEnter();
  void ImageBannerMouseLeave();
  void ImageSupportClick();
  void ImageSupportMouseEnter();
  void ImageSupportMouseLeave();
  void Image1CClick();
  void Image1CMouseEnter();
  void Image1CMouseLeave();
  void ImageQClick();
  void ImageQMouseEnter();
  void ImageQMouseLeave();
  void DownLoadActiveSyncClick();
  void DownloadWmDCClick();
  void ComboBoxTerminalChange(int index);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class WindowInstallView;

  void BuildControls();  // the form's design (form_layout.cpp)
  void BuildTerminalControls();  // the controls added to it: the terminal and a failure's cause
  void WireHandlers();
  void FormCreate();
  void FormDestroy();

  void StartMonitor();
  ThreadChekTSD::Terminals MonitorTerminals() const;
  void StopMonitor();
  void ShowPresence(uint64_t generation, const ThreadChekTSD::Report& report);
  void ShowNoRapi();
  void ShowTerminals(const ThreadChekTSD::Report& report);
  // Whether a poll checked the terminal shown now.
  bool CheckedChosen(const ThreadChekTSD::Report& report) const;
  void UpdateListSnapshot();
  // Loads ExeDir + `relative` into `image`; a missing picture keeps the one shown.
  void LoadInto(ImageControl* image, const std::string& relative);
  std::optional<TwouRow> CurrentBannerRow() const;
  void Open(const std::string& address);

  FormServices services_;
  std::unique_ptr<Rapi> rapi_;
  ListSnapshot lists_;
  uint64_t monitorGeneration_ = 0;  // reports of an older monitor are dropped
  bool installing_ = false;
  bool catalogueFailed_ = false;
  bool errorHeld_ = false;     // the status shows an error the monitor must not replace
  bool stopAsked_ = false;     // a close during the deployment was confirmed: stop, then close
  bool confirming_ = false;    // the question is open
  TerminalChoice choice_;
  std::optional<std::string> startDevice_;  // $RAPI_DEVICE at start-up, put back at close
  bool listSeen_ = false;  // the manager's list came at least once
};

}  // namespace installer
