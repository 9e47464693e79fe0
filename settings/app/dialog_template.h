#pragma once
// The two templates of the "Scanner Setting" dialog (107 for most terminals, 115 for Pocket
// PC), control by control, in dialog units; one factor turns them into pixels.

#include <QRect>
#include <array>
#include <span>

namespace ostrivel {

constexpr int kPixelsPerDialogUnit = 2;

constexpr int kTemplateStandard = 107;
constexpr int kTemplatePocketPc = 115;

enum class ControlKind { DropDownList, CheckBox, StaticText, Edit, UpDown, DefaultButton, Button };

struct ControlItem {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, width, height;  // dialog units; a drop-down list's height includes its open list
};

// Ids of option rows 0 to 7: their labels and their choice lists.
constexpr std::array<int, 8> kOptionLabelIds = {1018, 1019, 1020, 1021, 1022, 1023, 1024, 1028};
constexpr std::array<int, 8> kOptionListIds = {1016, 1017, 1025, 1026, 1027, 1032, 1033, 1034};

constexpr int kIdDecoderList = 5085;
constexpr int kIdEnable = 5079;
constexpr int kIdEnableAll = 5078;
constexpr int kIdDisableAll = 5088;
constexpr int kIdMinLabel = 5048;
constexpr int kIdMinEdit = 5082;
constexpr int kIdMinArrows = 5086;
constexpr int kIdMaxLabel = 5049;
constexpr int kIdMaxEdit = 5084;
constexpr int kIdMaxArrows = 5087;
constexpr int kIdOk = 5080;
constexpr int kIdCancel = 5081;

struct DialogTemplate {
  int id;
  int width, height;  // dialog units
  std::span<const ControlItem> controls;
};

const DialogTemplate& TemplateFor(bool pocketPc);

// Dialog units to pixels.
inline QRect ToPixels(int x, int y, int width, int height) {
  return QRect(x * kPixelsPerDialogUnit, y * kPixelsPerDialogUnit, width * kPixelsPerDialogUnit,
               height * kPixelsPerDialogUnit);
}

}  // namespace ostrivel
