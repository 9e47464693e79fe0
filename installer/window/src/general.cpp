#include "general.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdlib>

#include "catalogue/xml_helper.h"
#include "ce/message_box.h"
#include "installer/catalogue_problem.h"
#include "installer/install_workflow.h"
#include "installer/terminal_device.h"
#include "installer/trace.h"
#include "picture_files.h"
#include "qt_message_box.h"
#include "web_links.h"
#include "window_install_view.h"

namespace installer {

namespace {

namespace fs = std::filesystem;

// The link names the running binary, so the result does not depend on the working directory:
// /opt/app/OrvelInstaller gives /opt/app. The error_code overload does not throw; if the link
// cannot be read, the current directory is used.
fs::path RunningExeDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

void FillDefaults(FormServices& s) {
  if (s.exeDir.empty()) s.exeDir = RunningExeDir();
  if (!s.loadRapi) {
    s.loadRapi = [](const fs::path& exeDir) -> std::unique_ptr<RapiModule> {
      std::string error;
      std::unique_ptr<RapiLibrary> library = RapiLibrary::Load(exeDir, &error);
      if (!library) Trace(error);
      return library;
    };
  }
  if (!s.bannerPause) s.bannerPause = [] { return std::make_unique<TimedPause>(); };
  if (!s.spawn) s.spawn = SpawnWorker;
  if (!s.pickFolder) {
    s.pickFolder = [](QWidget* owner) -> std::optional<fs::path> {
      // Folders only, no preselection, no button for making a folder.
      QString dir = QFileDialog::getExistingDirectory(owner, QString::fromUtf8(kFolderDialogTitle), QString(),
                                                      QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
      if (dir.isEmpty()) return std::nullopt;
      return fs::path(dir.toStdString());
    };
  }
  if (!s.openUrl) s.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (!s.monitorPause) s.monitorPause = [] { return std::make_unique<TimedPause>(); };
  if (!s.confirmStop) {
    s.confirmStop = [](QWidget* owner) {
      return QMessageBox::question(owner, QString::fromUtf8(kProgramName), QString::fromUtf8(kStopQuestionText),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
  }
}

const char* StatusColour(StatusKind kind) {
  switch (kind) {
    case StatusKind::Error: return "color: red;";
    case StatusKind::Connected: return "color: #006400;";  // dark green
    case StatusKind::Waiting: break;
  }
  return "color: black;";
}

// Names the events eventFilter may swallow during a deployment. Paint, timer and queued-call
// events are not among them, so the window can still redraw. Close is not here either: closeEvent
// refuses it separately.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

// Backslashes are fine here because ResourceFile turns them into slashes.
constexpr const char* kPicture = "Resources\\Picture\\";

constexpr const char* kTerminalLeftText = "ТСД отключён.";
constexpr const char* kNoTerminalListText = "Список ТСД недоступен.";

// Break opportunities after path separators: a long path wraps instead of running out of the
// label.
QString Wrappable(const std::string& text) {
  QString out;
  for (QChar ch : QString::fromStdString(text)) {
    out += ch;
    if (ch == '/' || ch == '\\') out += QChar(0x200B);
  }
  return out;
}

}  // namespace

// librapi reads $RAPI_DEVICE when a connection starts. The variable exists from the window's
// start, so setting it replaces a value and never moves the environment under a reader.
void AimRemoteApi(const std::string& device) {
  const char* set = std::getenv(rapi::kRapiDeviceVariable);
  if (set == nullptr || device != set) setenv(rapi::kRapiDeviceVariable, device.c_str(), 1);
}

namespace {

// `text`, cut with "…" where `text` and `tail` together would not fit `label` when wrapped.
QString FitInto(const QLabel* label, QString text, const QString& tail = {}) {
  QFontMetrics metrics(label->font());
  auto fits = [&](const QString& t) {
    return metrics.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, t).height() <= label->height();
  };
  if (fits(text + tail)) return text + tail;
  // The longest beginning that fits, found by halving: a terminal's text may be tens of
  // thousands of characters, and measuring each shorter one in turn froze the window.
  qsizetype low = 1, high = text.size();
  while (low < high) {
    const qsizetype middle = low + (high - low + 1) / 2;
    if (fits(text.left(middle) + QChar(0x2026) + tail)) low = middle;
    else high = middle - 1;
  }
  return text.left(low) + QChar(0x2026) + tail;
}

}  // namespace

TForm1::TForm1(FormServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
  FillDefaults(services_);
  if (const char* set = std::getenv(rapi::kRapiDeviceVariable)) startDevice_ = set;
  choice_ = TerminalChoice(startDevice_.value_or(""));
  if (!startDevice_) AimRemoteApi("");
  rapi_ = std::make_unique<Rapi>(nullptr);
  BuildControls();
  // The pictures of the design; the indicator and the links change them later.
  ExeDir = services_.exeDir;
  LoadInto(ImageSupport, std::string(kPicture) + "main_buttons_up_500x420_Support.bmp");
  LoadInto(Image1C, std::string(kPicture) + "main_buttons_up_500x420_1C.bmp");
  LoadInto(ImageQ, std::string(kPicture) + "main_buttons_up_500x420_Question.bmp");
  LoadInto(ImageChekTSD, std::string(kPicture) + "spinner1.bmp");
  LoadInto(Logo, std::string(kPicture) + "Logo.bmp");
  LoadInto(LogoText, std::string(kPicture) + "LogoText.bmp");
  LoadInto(Logo2, std::string(kPicture) + "Logo2.bmp");
  LoadInto(Logo2Text, std::string(kPicture) + "Logo2Text.bmp");
  LoadInto(stick, std::string(kPicture) + "stick.bmp");
  LoadInto(stick2, std::string(kPicture) + "stick.bmp");
  LoadInto(stick3, std::string(kPicture) + "stick3.bmp");
  LoadInto(Phone, std::string(kPicture) + "Phone.bmp");
  WireHandlers();
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::WireHandlers() {
  // User actions only: a pick from the list or typing; text set by the program fires nothing.
  connect(ComboBoxBrend, &QComboBox::activated, this, &TForm1::ComboBoxBrendChange);
  connect(ComboBoxBrend->lineEdit(), &QLineEdit::textEdited, this, &TForm1::ComboBoxBrendChange);
  connect(ComboBoxModel, &QComboBox::activated, this, &TForm1::ComboBoxModelChange);
  connect(ComboBoxModel->lineEdit(), &QLineEdit::textEdited, this, &TForm1::ComboBoxModelChange);
  for (QComboBox* list : {ComboBoxBrend, ComboBoxModel})
    connect(list, &QComboBox::currentTextChanged, this, &TForm1::UpdateListSnapshot);
  connect(ButtonInstall, &QPushButton::clicked, this, &TForm1::ButtonInstallClick);
  connect(ImageBanner, &ImageControl::clicked, this, &TForm1::ImageBannerClick);
  connect(ImageBanner, &ImageControl::entered, this, &TForm1::ImageBannerMouseEnter);
  connect(ImageBanner, &ImageControl::left, this, &TForm1::ImageBannerMouseLeave);
  connect(ImageSupport, &ImageControl::clicked, this, &TForm1::ImageSupportClick);
  connect(ImageSupport, &ImageControl::entered, this, &TForm1::ImageSupportMouseEnter);
  connect(ImageSupport, &ImageControl::left, this, &TForm1::ImageSupportMouseLeave);
  connect(Image1C, &ImageControl::clicked, this, &TForm1::Image1CClick);
  connect(Image1C, &ImageControl::entered, this, &TForm1::Image1CMouseEnter);
  connect(Image1C, &ImageControl::left, this, &TForm1::Image1CMouseLeave);
  connect(ImageQ, &ImageControl::clicked, this, &TForm1::ImageQClick);
  connect(ImageQ, &ImageControl::entered, this, &TForm1::ImageQMouseEnter);
  connect(ImageQ, &ImageControl::left, this, &TForm1::ImageQMouseLeave);
  connect(ComboBoxTerminal, &QComboBox::activated, this, &TForm1::ComboBoxTerminalChange);
  DownLoadActiveSync->installEventFilter(this);
  DownloadWmDC->installEventFilter(this);
  UpdateListSnapshot();
}

void TForm1::FormCreate() {
  // The label lives inside the bar, filling it.
  LabelTextForProgerss->setParent(ProgressBarInstall);
  LabelTextForProgerss->setGeometry(ProgressBarInstall->rect());
  LabelTextForProgerss->setAlignment(Qt::AlignCenter);
  LabelTextForProgerss->setAttribute(Qt::WA_TranslucentBackground);
  LabelTextForProgerss->setAutoFillBackground(false);
  LabelTextForProgerss->show();
  // Nothing to install into until a model is picked and its terminal seen.
  DownloadCaptition->hide();
  DownLoadActiveSync->hide();
  DownloadWmDC->hide();
  ButtonInstall->setEnabled(false);
  Banners.CurrentBanner.store(1);
  Banners.BannerHover.store(false);
  ExeDir = services_.exeDir;
  // The makers into their list; a catalogue failure ends the start-up with the standard error box.
  fs::path catalogue = CataloguePath(ExeDir);
  CatalogueTables read = ReadCatalogueTables(catalogue, [this](const std::string& maker) {
    ComboBoxBrend->addItem(QString::fromStdString(maker));
  });
  CatalogueResult& models = read.models;
  ComboBoxBrend->setEditText(QString::fromUtf8(kMakerPlaceholder));
  if (!models.ok) {
    catalogueFailed_ = true;
    ce::ShowMessageBox(this, CatalogueFailureText(catalogue, models.error), kProgramName);
    return;
  }
  ModelTable = std::move(models.table);
  CatalogueResult& banners = read.banners;
  if (!banners.ok) {
    catalogueFailed_ = true;
    ce::ShowMessageBox(this, CatalogueFailureText(catalogue, banners.error), kProgramName);
    return;
  }
  BannerTable = std::move(banners.table);
  // Banners rotate on their own thread; the window works without them.
  if (!BannerShowThread) {
    auto post = [this](QImage image, std::string file) {
      QMetaObject::invokeMethod(
          this, [this, image, file] { ImageBanner->SetPicture(image, QString::fromStdString(file)); },
          Qt::QueuedConnection);
    };
    auto rotator = std::make_unique<ThreadBannerShow>(BannerTable, ExeDir, Banners, services_.bannerPause(), post);
    if (rotator->Start(services_.spawn)) BannerShowThread = std::move(rotator);
    else Trace("Не удалось запустить показ баннеров");
  }
  // Without the Remote API library nothing can be installed: say so and lock the lists.
  RapiModule = services_.loadRapi(ExeDir);
  rapi_ = std::make_unique<Rapi>(RapiModule.get());
  if (!RapiModule) {
    ShowNoRapi();
    ImageChekTSD->hide();
    ComboBoxBrend->setEnabled(false);
    ComboBoxModel->setEnabled(false);
    return;
  }
  ComboBoxTerminal->show();
  LabelTerminal->show();
  ShowTerminals({});
  StartMonitor();
}

void TForm1::FormDestroy() {
  // Workers first: neither may outlive the library, the tables or the window.
  StopMonitor();
  BannerShowThread.reset();
  rapi_.reset();
  RapiModule.reset();
  if (startDevice_) setenv(rapi::kRapiDeviceVariable, startDevice_->c_str(), 1);
  else unsetenv(rapi::kRapiDeviceVariable);
}

void TForm1::ShowStatus(const std::string& text, StatusKind kind) {
  errorHeld_ = kind == StatusKind::Error;
  StaticTextInfo->setStyleSheet(StatusColour(kind));
  StaticTextInfo->setText(QString::fromStdString(text));
}

void TForm1::ShowFailureCause(const std::vector<std::string>& causes) {
  if (causes.empty()) return;
  // The first cause is what the user acts on; the ones after it often follow from it.
  std::string more = causes.size() > 1 ? " (и ещё " + std::to_string(causes.size() - 1) + ")" : "";
  LabelFailureCause->setText(FitInto(LabelFailureCause, Wrappable(causes.front()), QString::fromStdString(more)));
  std::string all;
  for (const std::string& cause : causes) all += (all.empty() ? "" : "\n") + cause;
  LabelFailureCause->setToolTip(QString::fromStdString(all));
  LabelFailureCause->show();
}

void TForm1::HideFailureCause() {
  LabelFailureCause->hide();
  LabelFailureCause->clear();
  LabelFailureCause->setToolTip({});
}

void TForm1::ShowNoRapi() {
  ShowStatus(kNoRapiText, StatusKind::Error);
  // The download links stand where the terminal's list would.
  ComboBoxTerminal->hide();
  LabelTerminal->hide();
  DownloadCaptition->show();
  DownLoadActiveSync->show();
  DownloadWmDC->show();
}

ThreadChekTSD::Terminals TForm1::MonitorTerminals() const {
  ThreadChekTSD::Terminals terminals;
  terminals.list = [](std::vector<ConnectedTerminal>* connected, std::string* why) {
    return ConnectedTerminals(ce::Deadline::After(std::chrono::milliseconds(kPresenceTimeoutMs)), connected, why);
  };
  if (!choice_.fixed()) terminals.aim = AimRemoteApi;
  return terminals;
}

void TForm1::StartMonitor() {
  // Without the library there is nothing to poll.
  if (ChekTSDThread || !RapiModule) return;
  static uint64_t lastGeneration = 0;
  uint64_t generation = ++lastGeneration;
  auto post = [this, generation](ThreadChekTSD::Report report) {
    QMetaObject::invokeMethod(
        this, [this, generation, report] { ShowPresence(generation, report); }, Qt::QueuedConnection);
  };
  Rapi* rapi = rapi_.get();
  auto monitor = std::make_unique<ThreadChekTSD>([rapi](const std::string& model) { return rapi->TSDConnected(model); },
                                                 lists_, ExeDir, services_.monitorPause(), post,
                                                 MonitorTerminals());
  if (!monitor->Start(services_.spawn)) {
    Trace("Не удалось запустить проверку подключения ТСД");
    ShowNoRapi();
    return;
  }
  ChekTSDThread = std::move(monitor);
  monitorGeneration_ = generation;
}

void TForm1::StopMonitor() {
  if (!ChekTSDThread) return;
  ChekTSDThread->Stop();
  ChekTSDThread.reset();
  monitorGeneration_ = 0;
}

void TForm1::ShowPresence(uint64_t generation, const ThreadChekTSD::Report& report) {
  // A poll of a monitor that was stopped since changes nothing.
  if (generation != monitorGeneration_) return;
  if (report.listed) ShowTerminals(report);
  // A check of the terminal shown before another was chosen tells nothing about this one.
  if (!CheckedChosen(report)) return;
  if (report.picture != 0)
    ImageChekTSD->SetPicture(report.image, QString::fromStdString(PresencePicture(report.picture)));
  if (report.button == ButtonRule::Enable) ButtonInstall->setEnabled(true);
  if (report.button == ButtonRule::Disable) ButtonInstall->setEnabled(false);
  // An error the user has not yet answered by a new choice stays readable.
  if (!errorHeld_)
    ShowStatus(report.status, report.status == std::string(kConnectedText) ? StatusKind::Connected : StatusKind::Waiting);
}

void TForm1::ShowTerminals(const ThreadChekTSD::Report& report) {
  const std::vector<ConnectedTerminal> before = choice_.connected();
  const std::string chosenBefore = choice_.chosen();
  if (report.listed && choice_.Update(report.terminals)) UpdateListSnapshot();
  if (!report.listed || before != choice_.connected() || chosenBefore != choice_.chosen()) {
    ComboBoxTerminal->clear();
    const ConnectedTerminal* shown = choice_.Shown();
    for (const ConnectedTerminal& t : choice_.connected()) {
      // A name that two terminals share is told apart by the selector.
      std::string text = t.selector == t.name ? t.name : t.name + " (" + t.selector + ")";
      ComboBoxTerminal->addItem(QString::fromStdString(text), QString::fromStdString(t.selector));
      ComboBoxTerminal->setItemData(ComboBoxTerminal->count() - 1,
                                    QString::fromStdString(t.name + ", " + t.model + ", " + t.address), Qt::ToolTipRole);
    }
    if (!shown && !choice_.chosen().empty()) {
      const ConnectedTerminal& gone = choice_.lastSeen();
      ComboBoxTerminal->addItem(QString::fromStdString(gone.name.empty() ? gone.selector : gone.name),
                                QString::fromStdString(choice_.chosen()));
    }
    ComboBoxTerminal->setCurrentIndex(ComboBoxTerminal->findData(QString::fromStdString(choice_.chosen())));
    // Greyed only when it cannot change: a single name must not read as unavailable.
    ComboBoxTerminal->setEnabled(!choice_.fixed() && ComboBoxTerminal->count() > 0);
    ComboBoxTerminal->view()->setMinimumWidth(ComboBoxTerminal->view()->sizeHintForColumn(0) + 8);
    ComboBoxTerminal->setToolTip(shown ? QString::fromUtf8("Orvel будет установлен на этот ТСД: ") +
                                             QString::fromStdString(shown->name + ", " + shown->model)
                                       : QString());
  }
  if (report.listed) listSeen_ = true;
  std::string text;
  bool left = false;
  if (!report.listError.empty()) {
    text = kNoTerminalListText;
  } else if (const ConnectedTerminal* shown = choice_.Shown()) {
    // Lines of their own: the column is narrow, and a model name breaks badly at its hyphen.
    text = "Модель:\n" + shown->model;
    if (choice_.connected().size() > 1) text += "\nВсего ТСД: " + std::to_string(choice_.connected().size()) + ".";
  } else if (!choice_.chosen().empty() && listSeen_) {
    text = kTerminalLeftText;
    left = true;
  }
  LabelTerminal->setStyleSheet(left || !report.listError.empty() ? "color: red;" : "");
  LabelTerminal->setText(FitInto(LabelTerminal, QString::fromStdString(text)));
  LabelTerminal->setToolTip(QString::fromStdString(report.listError));
}

bool TForm1::CheckedChosen(const ThreadChekTSD::Report& report) const {
  if (choice_.fixed() || report.device == choice_.chosen()) return true;
  // Nothing named: the Remote API took the only one connected.
  const auto& connected = choice_.connected();
  return report.device.empty() && connected.size() == 1 && connected.front().selector == choice_.chosen();
}

void TForm1::ComboBoxTerminalChange(int index) {
  // The cause was about the terminal; an error about the model stays.
  HideFailureCause();
  if (choice_.Pick(ComboBoxTerminal->itemData(index).toString().toStdString())) {
    UpdateListSnapshot();
    // The install button waits for a check of this one.
    ButtonInstall->setEnabled(false);
  }
  ThreadChekTSD::Report unchanged;
  unchanged.listed = false;
  ShowTerminals(unchanged);
}

void TForm1::UpdateListSnapshot() {
  lists_.Set({ComboBoxBrend->currentText().toStdString(), ComboBoxModel->currentText().toStdString(),
              choice_.fixed() ? std::string() : choice_.chosen()});
}

void TForm1::ComboBoxBrendChange() {
  errorHeld_ = false;
  HideFailureCause();
  ComboBoxModel->clear();
  std::string brend = ComboBoxBrend->currentText().toStdString();
  for (const auto& row : ModelTable)
    if (row[0] == brend) ComboBoxModel->addItem(QString::fromStdString(row[1]));
  ComboBoxModel->setEditText(QString::fromUtf8(kModelPlaceholder));
  ButtonInstall->setEnabled(false);
  ProgressBarInstall->hide();
}

void TForm1::ComboBoxModelChange() {
  errorHeld_ = false;
  HideFailureCause();
  if (ComboBoxModel->currentText() != QString::fromUtf8(kModelPlaceholder)) ButtonInstall->setEnabled(true);
  ProgressBarInstall->hide();
}

void TForm1::ButtonInstallClick() {
  if (installing_) return;
  installing_ = true;
  HideFailureCause();
  qApp->installEventFilter(this);
  WindowInstallView view(*this);
  RunInstall(*rapi_, ModelTable, ComboBoxModel->currentText().toStdString(), ExeDir, view);
  qApp->removeEventFilter(this);
  installing_ = false;
  // The close that stopped the deployment, now that its outcome is shown.
  if (stopAsked_) {
    stopAsked_ = false;
    close();
  }
}

// Does two jobs: drops input during a deployment and turns mouse releases on the download labels
// into clicks.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Input to this window during a deployment is dropped, not replayed afterwards.
  if (installing_ && IsUserInput(event->type())) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only widgets of this window are blocked; a dialog is a window of its own, so it can still be
    // answered during a deployment.
    if (widget && widget->window() == this) return true;
  }
  if (event->type() == QEvent::MouseButtonRelease && !installing_) {
    if (watched == DownLoadActiveSync) DownLoadActiveSyncClick();
    if (watched == DownloadWmDC) DownloadWmDCClick();
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // During a deployment a close asks first; a yes stops it at its next block, and the window
  // closes once the deployment has cleaned up and said so.
  if (installing_) {
    event->ignore();
    if (stopAsked_ || confirming_) return;
    confirming_ = true;
    bool stop = services_.confirmStop(this);
    confirming_ = false;
    if (stop) stopAsked_ = true;
    return;
  }
  StopMonitor();
  if (BannerShowThread) BannerShowThread->Stop();
  event->accept();
}

void TForm1::LoadInto(ImageControl* image, const std::string& relative) {
  fs::path file = ResourceFile(ExeDir, relative);
  image->SetPicture(LoadPicture(file), QString::fromStdString(file.string()));
}

// With 4 rows in the table, 1 to 3 are valid and 0 and 4 give nullopt; an empty table gives
// nullopt for any number. The negative case is ruled out before the cast to size_t.
std::optional<TwouRow> TForm1::CurrentBannerRow() const {
  int row = Banners.CurrentBanner.load();
  if (row < 1 || static_cast<size_t>(row) >= BannerTable.size()) return std::nullopt;
  return BannerTable[static_cast<size_t>(row)];
}

void TForm1::Open(const std::string& address) {
  QUrl url(QString::fromStdString(address));
  // Only web addresses: a catalogue entry must not open local files or programs.
  if (url.scheme() != "http" && url.scheme() != "https") {
    Trace("Адрес не открыт: " + address);
    return;
  }
  services_.openUrl(url);
}

// Columns of a banner row: 0 is the normal picture, 1 the picture under the pointer, 2 the address
// to open. The row number is read once per handler, so picture and address never come from two
// different rows.
void TForm1::ImageBannerClick() {
  if (auto row = CurrentBannerRow()) Open((*row)[2]);
}

void TForm1::ImageBannerMouseEnter() {
  if (auto row = CurrentBannerRow()) {
    LoadInto(ImageBanner, "Resources\\" + (*row)[1]);
    Banners.BannerHover.store(true);
  }
}

void TForm1::ImageBannerMouseLeave() {
  if (auto row = CurrentBannerRow()) {
    LoadInto(ImageBanner, "Resources\\" + (*row)[0]);
    Banners.BannerHover.store(false);
  }
}

// The picture links share one pattern: entering loads the "down" picture from disk, leaving loads
// the "up" one, and a click goes through Open and its scheme check.
void TForm1::ImageSupportClick() { Open(SiteAddress(kSupportPath)); }
void TForm1::ImageSupportMouseEnter() { LoadInto(ImageSupport, std::string(kPicture) + "main_buttons_down_500x420_Support.bmp"); }
void TForm1::ImageSupportMouseLeave() { LoadInto(ImageSupport, std::string(kPicture) + "main_buttons_up_500x420_Support.bmp"); }
void TForm1::Image1CClick() { Open(SiteAddress(k1CPath)); }
void TForm1::Image1CMouseEnter() { LoadInto(Image1C, std::string(kPicture) + "main_buttons_down_500x420_1C.bmp"); }
void TForm1::Image1CMouseLeave() { LoadInto(Image1C, std::string(kPicture) + "main_buttons_up_500x420_1C.bmp"); }
void TForm1::ImageQClick() { Open(SiteAddress(kQuestionPath)); }
void TForm1::ImageQMouseEnter() { LoadInto(ImageQ, std::string(kPicture) + "main_buttons_down_500x420_Question.bmp"); }
void TForm1::ImageQMouseLeave() { LoadInto(ImageQ, std::string(kPicture) + "main_buttons_up_500x420_Question.bmp"); }
// Called from eventFilter, not through a signal.
void TForm1::DownLoadActiveSyncClick() { Open(SiteAddress(kActiveSyncPath)); }
void TForm1::DownloadWmDCClick() { Open(SiteAddress(kWmdcPath)); }

}  // namespace installer
