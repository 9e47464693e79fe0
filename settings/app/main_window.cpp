#include "main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>

#include "settings_dialog.h"
#include "ostrivel/string_table.h"

namespace ostrivel {
namespace {

QIcon IconFromResource(uint32_t id) {
  // An icon that cannot be resolved gives an empty QIcon, so the window still opens.
  const ce::IconResource* icon = ce::ResolveIcon(ce::LoadIcon(OstrivelResources(), id));
  if (icon == nullptr) return {};
  QImage image(icon->width, icon->height, QImage::Format_ARGB32);
  for (int y = 0; y < icon->height; ++y) {
    for (int x = 0; x < icon->width; ++x) image.setPixel(x, y, ce::IconPixel(*icon, x, y));
  }
  return QIcon(QPixmap::fromImage(image));
}

}  // namespace

MainWindow::MainWindow(ScannerSession& session, DecoderTable& table, bool pocketPc) {
  setObjectName(QString::fromStdString(LoadText(kIdsWindowClass)));
  setWindowTitle(QString::fromStdString(LoadText(kIdsTitle)));
  setWindowIcon(IconFromResource(kIdiMainIcon));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  // Elsewhere than on Pocket PC the window covers the work area exactly.
  if (!pocketPc) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->availableGeometry());
  }

  auto* exit = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
  exit->setContext(Qt::ApplicationShortcut);
  connect(exit, &QShortcut::activated, this, [this] { OnCommand(kCommandExit); });
  auto* other = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Slash), this);
  other->setContext(Qt::ApplicationShortcut);
  connect(other, &QShortcut::activated, this, [this] { OnCommand(kCommandAccelerator); });

  session.OpenScanner(this);
  dialog_ = new SettingsDialog(session, table, pocketPc, this);
  // Connected before the dialog can be used, so that no request to quit is lost.
  connect(dialog_, &SettingsDialog::quitRequested, this, &MainWindow::quitRequested);
  show();
  // Sizes the dialog from this window's geometry and fills it before it first appears.
  dialog_->Initialise();
  dialog_->show();
}

void MainWindow::OnCommand(int command) {
  switch (command) {
    case kCommandCancel:
    case kCommandClose:
      hide();
      break;
    case kCommandExit:
      // Ends the program as "Cancel" does, so the scanner is still closed on the way out.
      if (dialog_ != nullptr) dialog_->OnCancel();
      else Q_EMIT quitRequested(0);
      hide();
      break;
    default:  // kCommandOk, kCommandAccelerator and the rest: nothing
      break;
  }
}

// Qt closes a window only when the event stays accepted; ignoring it keeps this one open.
void MainWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

void MainWindow::changeEvent(QEvent* event) {
  // Read once: a guarded pointer could turn null between a check and a use.
  SettingsDialog* dialog = dialog_.data();
  if (event->type() == QEvent::ActivationChange && dialog != nullptr && dialog->isVisible()) {
    dialog->raise();
    if (isActiveWindow()) dialog->activateWindow();
  }
  QWidget::changeEvent(event);
}

}  // namespace ostrivel
