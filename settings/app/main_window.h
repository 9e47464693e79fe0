#pragma once
// Ostrivel's main window: it only hosts. Creating it opens the scanner and shows the settings
// dialog; activating it brings the dialog forward; it cannot be closed, only hidden or exited.

#include <QPointer>
#include <QWidget>

#include "ostrivel/decoder_table.h"
#include "ostrivel/scanner_session.h"
#include "settings_dialog.h"

namespace ostrivel {

constexpr int kCommandOk = 1;
constexpr int kCommandCancel = 2;
constexpr int kCommandClose = 8;
constexpr int kCommandExit = 40002;
constexpr int kCommandAccelerator = 40003;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(ScannerSession& session, DecoderTable& table, bool pocketPc);

  // The terminal's menu and accelerator commands.
  void OnCommand(int command);

  SettingsDialog* dialog() const { return dialog_; }

 Q_SIGNALS:
  void quitRequested(int code);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QPointer<SettingsDialog> dialog_;
};

}  // namespace ostrivel
