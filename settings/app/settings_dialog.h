#pragma once
// The modeless "Scanner Setting" dialog: one decoder at a time, its switch, its option rows
// and its lengths, edited in the decoder table; "OK" applies the table, "Cancel" does not.
// Both end the program through quitRequested. Window thread only.

#include <QDialog>
#include <array>

#include "ostrivel/decoder_table.h"
#include "ostrivel/scanner_session.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace ostrivel {

class DecoderList;
class UpDownArrows;

// A field's value as the terminal reads it: optional blanks and sign, then decimal digits;
// text without leading digits is 0; values beyond 32 bits saturate.
int FieldValue(const QString& text);

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  // `owner` is the main window; the dialog uses the 115 template on Pocket PC, else 107.
  SettingsDialog(ScannerSession& session, DecoderTable& table, bool pocketPc, QWidget* owner);
  ~SettingsDialog() override;

  // Sizes the dialog over its owner, loads the table from the scanner and shows entry 0.
  void Initialise();

  // Stores what the dialog shows into the current entry, then shows entry `index`.
  void ShowDecoder(int index);

  int templateId() const { return templateId_; }

 public Q_SLOTS:
  void OnOk();
  void OnCancel();
  void reject() override;  // Escape and the caption's close button: as "Cancel"

 Q_SIGNALS:
  // The program's message loop should end with `code`.
  void quitRequested(int code);

 private:
  void BuildControls(bool pocketPc);
  void OnDecoderChosen();
  void OnChoice(int row);
  void OnEnableClicked(bool checked);
  void OnEnableAllClicked(bool checked);
  void OnDisableAllClicked(bool checked);
  void OnMinArrows(int delta);
  void OnMaxArrows(int delta);
  DecoderEntry& Current();
  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
  }
  void CloseAndQuit();

  ScannerSession& session_;
  DecoderTable& table_;
  bool pocketPc_;
  int templateId_;
  bool ended_ = false;
  DecoderList* decoderList_ = nullptr;
  QCheckBox* enable_ = nullptr;
  QCheckBox* enableAll_ = nullptr;
  QCheckBox* disableAll_ = nullptr;
  std::array<QLabel*, kOptionSlots> labels_{};
  std::array<QComboBox*, kOptionSlots> choices_{};
  QLineEdit* minEdit_ = nullptr;
  QLineEdit* maxEdit_ = nullptr;
  UpDownArrows* minArrows_ = nullptr;
  UpDownArrows* maxArrows_ = nullptr;
};

}  // namespace ostrivel
