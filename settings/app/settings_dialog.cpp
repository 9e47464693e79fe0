/*
 * Edits the decoder table one entry at a time through a single set of controls and hands the
 * result to the scanner session. The constructor builds the controls from a template and wires
 * them. Initialise must then run before the user can act, since it loads the table and fills the
 * list. The fields hold the newest lengths of the decoder on screen, so ShowDecoder first saves
 * them into the entry at table_.currentIndex and only then loads another. OK saves once more,
 * applies the table and quits; Cancel quits without that step.
 */
#include "settings_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <climits>

#include "ostrivel/decoder_catalogue.h"
#include "decoder_list.h"
#include "dialog_template.h"
#include "ostrivel/option_kinds.h"
#include "ostrivel/string_table.h"
#include "up_down_arrows.h"

namespace ostrivel {
namespace {

QString Text(uint32_t id) { return QString::fromStdString(LoadText(id)); }

size_t At(int index) { return static_cast<size_t>(index); }

}  // namespace

// Reads blanks, one optional sign and then digits, stopping at the first other character: " -12ab"
// gives -12, and empty text gives 0.
int FieldValue(const QString& text) {
  int i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capping at 2147483648 on each digit keeps the product far from overflow however long the
    // text is. The cap is one above INT_MAX so that its negative is exactly INT_MIN; the final
    // clamp brings a positive one back to INT_MAX.
    value = std::min<long long>(value * 10 + (text[i].unicode() - u'0'), 1LL + INT_MAX);
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

SettingsDialog::SettingsDialog(ScannerSession& session, DecoderTable& table, bool pocketPc,
                               QWidget* owner)
    : QDialog(owner),
      session_(session),
      table_(table),
      pocketPc_(pocketPc),
      templateId_(TemplateFor(pocketPc).id) {
  setObjectName(QString::number(templateId_));
  setWindowTitle("Scanner Setting");
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  QFont font = this->font();
  font.setPixelSize(6 * kPixelsPerDialogUnit);
  setFont(font);
  BuildControls(pocketPc);
}

SettingsDialog::~SettingsDialog() {
  // The controls outlive this body and may still signal (a list closing as it goes); by then
  // this is no longer a SettingsDialog to call into.
  for (QObject* child : children()) child->disconnect(this);
}

void SettingsDialog::BuildControls(bool pocketPc) {
  const DialogTemplate& layout = TemplateFor(pocketPc);
  resize(layout.width * kPixelsPerDialogUnit, layout.height * kPixelsPerDialogUnit);
  for (const ControlItem& item : layout.controls) {
    QWidget* control = nullptr;
    int height = item.height;
    switch (item.kind) {
      case ControlKind::DropDownList: {
        auto* list = item.id == kIdDecoderList ? new DecoderList(this) : new QComboBox(this);
        // Each line is taken as 12 units and the closed box uses one of them: a height of 60 gives
        // 60 / 12 - 1 = 4 visible lines. At least one is kept for short items.
        list->setMaxVisibleItems(std::max(1, item.height / 12 - 1));
        height = 12;  // the rest of the template's height is the open list
        control = list;
        break;
      }
      case ControlKind::CheckBox:
        control = new QCheckBox(item.text, this);
        break;
      case ControlKind::StaticText:
        control = new QLabel(item.text, this);
        break;
      case ControlKind::Edit:
        control = new QLineEdit(this);
        break;
      case ControlKind::UpDown:
        control = new UpDownArrows(this);
        break;
      case ControlKind::DefaultButton:
      case ControlKind::Button: {
        auto* button = new QPushButton(item.text, this);
        button->setDefault(item.kind == ControlKind::DefaultButton);
        button->setAutoDefault(false);
        control = button;
        break;
      }
    }
    control->setObjectName(QString::number(item.id));
    control->setGeometry(ToPixels(item.x, item.y, item.width, height));
  }

  decoderList_ = Control<DecoderList>(kIdDecoderList);
  enable_ = Control<QCheckBox>(kIdEnable);
  enableAll_ = Control<QCheckBox>(kIdEnableAll);
  disableAll_ = Control<QCheckBox>(kIdDisableAll);
  minEdit_ = Control<QLineEdit>(kIdMinEdit);
  maxEdit_ = Control<QLineEdit>(kIdMaxEdit);
  minArrows_ = Control<UpDownArrows>(kIdMinArrows);
  maxArrows_ = Control<UpDownArrows>(kIdMaxArrows);
  for (int row = 0; row < kOptionSlots; ++row) {
    labels_[At(row)] = Control<QLabel>(kOptionLabelIds[At(row)]);
    choices_[At(row)] = Control<QComboBox>(kOptionListIds[At(row)]);
    // The activated signal comes from the user only, not from setCurrentIndex, so refilling the
    // lists in ShowDecoder neither writes slots nor marks a decoder as changed.
    connect(choices_[At(row)], &QComboBox::activated, this, [this, row] { OnChoice(row); });
  }

  // This fires even when the list closes without a new choice, and one pick can arrive through
  // both connections. The repeat is harmless because ShowDecoder then saves and reloads the same
  // entry.
  connect(decoderList_, &DecoderList::popupClosed, this, &SettingsDialog::OnDecoderChosen);
  // Also a choice made without the open list (keys, wheel): the rows must always belong to
  // the decoder that the list shows, or a choice would land in another decoder's slot.
  connect(decoderList_, &QComboBox::activated, this, &SettingsDialog::OnDecoderChosen);
  // As clicked is not emitted by setChecked, the handlers can set each other's boxes without
  // calling one another.
  connect(enable_, &QCheckBox::clicked, this, &SettingsDialog::OnEnableClicked);
  connect(enableAll_, &QCheckBox::clicked, this, &SettingsDialog::OnEnableAllClicked);
  connect(disableAll_, &QCheckBox::clicked, this, &SettingsDialog::OnDisableAllClicked);
  connect(minArrows_, &UpDownArrows::deltaRequested, this, &SettingsDialog::OnMinArrows);
  connect(maxArrows_, &UpDownArrows::deltaRequested, this, &SettingsDialog::OnMaxArrows);
  connect(Control<QPushButton>(kIdOk), &QPushButton::clicked, this, &SettingsDialog::OnOk);
  connect(Control<QPushButton>(kIdCancel), &QPushButton::clicked, this, &SettingsDialog::OnCancel);
}

DecoderEntry& SettingsDialog::Current() { return table_.entries[At(static_cast<int>(table_.currentIndex))]; }

void SettingsDialog::Initialise() {
  if (QWidget* owner = parentWidget()) {
    QRect frame = owner->geometry();
    int bottom = frame.y() + frame.height();  // exclusive, as the terminal counts it
    move(0, 0);
    // The dialog starts at the top of the screen, so its height is measured to the owner's bottom
    // edge: a bottom of 320 gives 295 on Pocket PC and 319 elsewhere.
    resize(frame.width(), bottom - (pocketPc_ ? 25 : 1));
  }
  table_.currentIndex = 0;
  LoadDecoderTable(session_, table_);

  decoderList_->clear();
  // ShowDecoder takes a position in this list as a table index, so the list and the table must
  // keep the same order.
  for (const DecoderEntry& row : DecoderCatalogue) {
    if (session_.IsDecoderSupported(row.idString.data())) decoderList_->addItem(Text(row.nameId));
  }
  decoderList_->setCurrentIndex(decoderList_->count() > 0 ? 0 : -1);

  // The fields must show entry 0 before ShowDecoder(0) runs, because that call begins by writing
  // them back into entry 0.
  const DecoderEntry& first = table_.entries[0];
  minEdit_->setText(QString::number(first.minLength));
  maxEdit_->setText(QString::number(first.maxLength));
  enable_->setChecked(first.enabled != 0);
  // A box whose state already holds is checked and greyed; OnEnableClicked frees it once a single
  // decoder breaks that state.
  if (AllDecodersEnabled(table_)) {
    enableAll_->setChecked(true);
    enableAll_->setEnabled(false);
  }
  if (NoDecoderEnabled(table_)) {
    disableAll_->setChecked(true);
    disableAll_->setEnabled(false);
  }
  ShowDecoder(0);
}

void SettingsDialog::ShowDecoder(int index) {
  if (index < 0 || index >= kTableCapacity) return;
  // Saves the decoder being left; currentIndex must still point at it here, which is why it moves
  // only further down.
  DecoderEntry& current = Current();
  current.minLength = static_cast<uint32_t>(FieldValue(minEdit_->text()));
  current.maxLength = static_cast<uint32_t>(FieldValue(maxEdit_->text()));
  current.enabled = enable_->isChecked() ? 1 : 0;

  const DecoderEntry& entry = table_.entries[At(index)];
  bool limits = entry.HasLengthLimits();
  minEdit_->setEnabled(limits);
  maxEdit_->setEnabled(limits);
  minEdit_->setText(limits ? QString::number(entry.minLength) : QString("0"));
  maxEdit_->setText(limits ? QString::number(entry.maxLength) : QString("0"));
  enable_->setChecked(entry.enabled != 0);

  // All rows are hidden first, as the new decoder may use fewer than the last one.
  for (int row = 0; row < kOptionSlots; ++row) {
    labels_[At(row)]->hide();
    choices_[At(row)]->hide();
  }
  int row = 0;
  // Options are packed into rows without gaps, and a row number is also the slot number. If the
  // mask has the kinds at positions 0, 3 and 5, they use rows and slots 0, 1 and 2.
  for (int position = 0; position < kOptionKindCount && row < kOptionSlots; ++position) {
    if ((entry.optionMask & OptionKindAt(position)) == 0) continue;
    const OptionKind& kind = OptionKinds[At(position)];
    labels_[At(row)]->setText(Text(kind.labelId));
    labels_[At(row)]->show();
    QComboBox* list = choices_[At(row)];
    list->clear();
    std::vector<uint32_t> ids = ChoiceIds(kind, entry.id);
    for (uint32_t id : ids) list->addItem(Text(id));
    list->setCurrentIndex(ChoiceIndexForValue(static_cast<int>(ids.size()), entry.slots[At(row)]));
    list->show();
    ++row;
  }
  table_.currentIndex = static_cast<uint32_t>(index);

  for (UpDownArrows* arrows : {minArrows_, maxArrows_}) arrows->SetRange(0, entry.upperBound);
  minArrows_->SetPosition(limits ? static_cast<uint16_t>(entry.minLength) : 0);
  maxArrows_->SetPosition(limits ? static_cast<uint16_t>(entry.maxLength) : 0);
}

void SettingsDialog::OnDecoderChosen() {
  int index = decoderList_->currentIndex();
  if (index >= 0) ShowDecoder(index);
}

void SettingsDialog::OnChoice(int row) {
  int index = static_cast<int>(table_.currentIndex);
  // The slot keeps the position within the choice list, cut to its low byte, not the id of the
  // text.
  table_.entries[At(index)].slots[At(row)] =
      static_cast<uint32_t>(choices_[At(row)]->currentIndex()) & 0xFFu;
  table_.changed[At(index)] = 1;
}

void SettingsDialog::OnEnableClicked(bool checked) {
  Current().enabled = checked ? 1 : 0;
  QCheckBox* other = checked ? disableAll_ : enableAll_;
  other->setEnabled(true);
  other->setChecked(false);
}

void SettingsDialog::OnEnableAllClicked(bool checked) {
  if (!checked) return;
  if (EnableAllDecoders(session_, table_, this) == 0) {
    enableAll_->setEnabled(false);
    disableAll_->setEnabled(true);
    disableAll_->setChecked(false);
  }
  // The box has to follow the entry whatever the call returned, or the next save in ShowDecoder
  // would write the old state back.
  if (Current().enabled != 0) enable_->setChecked(true);
}

void SettingsDialog::OnDisableAllClicked(bool checked) {
  if (!checked) return;
  if (DisableAllDecoders(session_, table_, this) == 0) {
    disableAll_->setEnabled(false);
    enableAll_->setEnabled(true);
    enableAll_->setChecked(false);
  }
  if (Current().enabled == 0) enable_->setChecked(false);
}

namespace {

// The field's value plus `delta`, kept within 0 and the upper bound.
long long Stepped(const QLineEdit* field, int delta, uint16_t upperBound) {
  // Widened before adding, since the field may already hold INT_MAX. With a bound of 55, "50" plus
  // 10 becomes 55, and "3" minus 10 becomes 0.
  long long n = static_cast<long long>(FieldValue(field->text())) + delta;
  if (n >= upperBound) n = upperBound;
  if (n <= 0) n = 0;
  return n;
}

}  // namespace

void SettingsDialog::OnMinArrows(int delta) {
  DecoderEntry& entry = Current();
  long long n = Stepped(minEdit_, delta, entry.upperBound);
  // Compared with the other field's text rather than the stored entry, so a maximum just typed
  // counts. With both at 20, a step up gives 21 and is refused.
  if (n > FieldValue(maxEdit_->text())) {
    minArrows_->Release();  // one refused step, one box
    ce::ShowMessageBox(this, LoadText(kIdsMinAboveMax), LoadText(kIdsCaptionErrorUp));
    minEdit_->setText(maxEdit_->text());
    return;
  }
  entry.minLength = static_cast<uint32_t>(n);
  minEdit_->setText(QString::number(n));
  table_.changed[At(static_cast<int>(table_.currentIndex))] = 1;
}

void SettingsDialog::OnMaxArrows(int delta) {
  DecoderEntry& entry = Current();
  long long n = Stepped(maxEdit_, delta, entry.upperBound);
  // The mirror of OnMinArrows: with both fields at 5, a step down gives 4 and is refused.
  if (n < FieldValue(minEdit_->text())) {
    maxArrows_->Release();
    ce::ShowMessageBox(this, LoadText(kIdsMaxBelowMin), LoadText(kIdsCaptionErrorUp));
    maxEdit_->setText(minEdit_->text());
    return;
  }
  entry.maxLength = static_cast<uint32_t>(n);
  maxEdit_->setText(QString::number(n));
  table_.changed[At(static_cast<int>(table_.currentIndex))] = 1;
}

void SettingsDialog::OnOk() {
  if (ended_) return;
  DecoderEntry& current = Current();
  current.minLength = static_cast<uint32_t>(FieldValue(minEdit_->text()));
  current.maxLength = static_cast<uint32_t>(FieldValue(maxEdit_->text()));
  // Typing in a length field sets no flag by itself, so the decoder on screen is always marked.
  table_.changed[At(static_cast<int>(table_.currentIndex))] = 1;
  // Reselecting the same entry also saves the enable box, which must happen before the table is
  // applied.
  ShowDecoder(static_cast<int>(table_.currentIndex));
  ApplyDecoderTable(session_, table_, this);
  CloseAndQuit();
}

void SettingsDialog::OnCancel() {
  if (!ended_) CloseAndQuit();
}

// Escape and the title bar's close button arrive here in a QDialog; routing them to OnCancel makes
// them end the program too, not just hide the dialog.
void SettingsDialog::reject() { OnCancel(); }

void SettingsDialog::CloseAndQuit() {
  // Set first, because deletion is deferred and a later OK or Cancel could still arrive; both
  // check it, so quitRequested is sent once.
  ended_ = true;
  hide();
  // Deferred because this can run inside a click signal from one of the dialog's own buttons.
  deleteLater();
  Q_EMIT quitRequested(0);
}

}  // namespace ostrivel
