// TForm1's design: every control at its place, with its initial state and object name.
// Laid out in pixels at 120 dpi and not rescaled.

#include <QFont>
#include <QLineEdit>
#include <QPalette>

#include "general.h"
#include "installer/install_workflow.h"
#include "progress_colours.h"
#include "tahoma_font.h"

namespace installer {

namespace {

// Sized in pixels, not points, so text keeps its proportion to the fixed pixel boxes whatever the
// screen's resolution.
QFont Tahoma(int pixels, bool bold = false, bool underline = false) {
  QFont font("Tahoma");
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

// The parent owns the label. Geometry is fixed and no layout is used, so a caption longer than its
// box is cut off, not given more room.
QLabel* StaticText(QWidget* parent, const char* name, QRect place, const char* caption) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->setGeometry(place);
  return label;
}

// setEditable comes before setEditText because the text goes to the line edit, which exists only
// in an editable box; WireHandlers relies on that line edit too. With NoInsert, pressing Enter on
// typed text adds no entry to the list.
QComboBox* ComboBox(QWidget* parent, const char* name, QRect place, const char* text) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setGeometry(place);
  box->setEditable(true);  // pick an entry or type, as the platform's default drop-down
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setEditText(QString::fromUtf8(text));
  return box;
}

}  // namespace

void TForm1::BuildControls() {
  LoadTahoma();
  setObjectName("Form1");
  setWindowTitle(QString::fromUtf8("Установка Orvel на терминал сбора данных."));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(634, 522);
  move(0, 0);
  setFont(Tahoma(14));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Light));
  setPalette(pal);
  setAutoFillBackground(true);

  auto image = [this](const char* name, QRect place, bool autoSize = false) {
    return new ImageControl(name, place, autoSize, this);
  };
  ImageSupport = image("ImageSupport", {34, 111, 106, 28});
  Image1C = image("Image1C", {174, 111, 131, 28});
  ImageQ = image("ImageQ", {338, 111, 137, 28});
  ImageBanner = image("ImageBanner", {458, 167, 152, 250}, true);
  ImageChekTSD = image("ImageChekTSD", {322, 272, 64, 64}, true);
  for (QWidget* link : {static_cast<QWidget*>(ImageSupport), static_cast<QWidget*>(Image1C),
                        static_cast<QWidget*>(ImageQ), static_cast<QWidget*>(ImageBanner)})
    link->setCursor(Qt::PointingHandCursor);

  LabelTextForProgerss = StaticText(this, "LabelTextForProgerss", {26, 446, 267, 23}, "LabelTextForProgressBar");
  LabelTextForProgerss->setAlignment(Qt::AlignCenter);

  Logo = image("Logo", {17, 9, 191, 56});
  LogoText = image("LogoText", {274, 24, 240, 41});
  Logo2 = image("Logo2", {133, 489, 144, 24});
  Logo2Text = image("Logo2Text", {301, 496, 239, 17});
  stick = image("stick", {148, 111, 18, 38});
  stick2 = image("stick2", {313, 111, 18, 38});
  stick3 = image("stick3", {236, 16, 18, 49});
  Phone = image("Phone", {483, 111, 129, 28});

  ComboBoxBrend = ComboBox(this, "ComboBoxBrend", {18, 167, 296, 25}, kMakerPlaceholder);
  ComboBoxModel = ComboBox(this, "ComboBoxModel", {18, 220, 296, 25}, kModelPlaceholder);

  StaticTextInfo = StaticText(this, "StaticTextInfo", {18, 272, 296, 84}, "Подключите терминал сбора данных к ПК.");
  StaticTextInfo->setWordWrap(true);
  StaticTextInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  ButtonInstall = new QPushButton(QString::fromUtf8("УСТАНОВИТЬ"), this);
  ButtonInstall->setObjectName("ButtonInstall");
  ButtonInstall->setGeometry(18, 377, 296, 43);

  ProgressBarInstall = new QProgressBar(this);
  ProgressBarInstall->setObjectName("ProgressBarInstall");
  ProgressBarInstall->setGeometry(18, 439, 296, 33);
  ProgressBarInstall->setRange(0, 100);
  ProgressBarInstall->setValue(0);
  ProgressBarInstall->setTextVisible(false);
  ProgressBarInstall->hide();
  ApplyProgressColours(ProgressBarInstall, LabelTextForProgerss, /*failed=*/false);

  DownloadCaptition = StaticText(this, "DownloadCaptition", {328, 224, 80, 25}, "Скачать:");
  DownloadCaptition->setFont(Tahoma(17, true, true));
  DownLoadActiveSync = StaticText(this, "DownLoadActiveSync", {328, 255, 84, 25}, "ActiveSync");
  DownloadWmDC = StaticText(this, "DownloadWmDC", {328, 286, 54, 25}, "WMDC");
  for (QLabel* link : {DownLoadActiveSync, DownloadWmDC}) {
    link->setFont(Tahoma(17));
    link->setFrameStyle(QFrame::Box | QFrame::Plain);
    // The designed boxes are as wide as their captions: one pixel beside the frame, not half an "x".
    link->setIndent(1);
    link->setCursor(Qt::PointingHandCursor);
  }

  BuildTerminalControls();

  // Tab stops 0..7 in the form's order, then the terminal's list.
  QWidget* tabs[] = {ComboBoxBrend, ComboBoxModel, StaticTextInfo, ButtonInstall, ProgressBarInstall,
                     DownloadCaptition, DownLoadActiveSync, DownloadWmDC, ComboBoxTerminal};
  for (size_t i = 1; i < std::size(tabs); ++i) setTabOrder(tabs[i - 1], tabs[i]);
}

void TForm1::BuildTerminalControls() {
  // Not in the design: which of the connected terminals is installed onto. In the column of the
  // indicator, beside the maker list, where the download links stand when there is no Remote API
  // and so no terminal to show.
  ComboBoxTerminal = new QComboBox(this);
  ComboBoxTerminal->setObjectName("ComboBoxTerminal");
  ComboBoxTerminal->setGeometry(322, 167, 128, 25);
  ComboBoxTerminal->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ComboBoxTerminal->setMinimumContentsLength(1);
  ComboBoxTerminal->setPlaceholderText(QString::fromUtf8("Нет ТСД"));
  ComboBoxTerminal->hide();
  LabelTerminal = StaticText(this, "LabelTerminal", {322, 196, 128, 72}, "");
  LabelTerminal->setWordWrap(true);
  LabelTerminal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelTerminal->hide();

  // Not in the design: a failed deployment's cause. Inside the status text's box, below its first
  // line: the monitor's texts take one line, and the longer errors never stand beside a cause.
  LabelFailureCause = StaticText(this, "LabelFailureCause", {18, 292, 296, 64}, "");
  LabelFailureCause->setWordWrap(true);
  LabelFailureCause->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  LabelFailureCause->setStyleSheet("color: red;");
  LabelFailureCause->hide();
}

}  // namespace installer
