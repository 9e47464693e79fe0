/*
 * Holds the dialog's two control layouts as constant tables and hands out one of them by platform.
 * The option rows the layouts share come from one macro, whose argument moves the lists sideways.
 * Whoever builds the dialog walks the chosen table and finds the controls again by id, so the ids
 * here must match those in the header.
 */
#include "dialog_template.h"

namespace ostrivel {
namespace {

using K = ControlKind;

// Rows of option controls are 12 units apart; `listX` is where a template puts their lists.
#define OPTION_ROWS(listX)                                                             \
  {1018, K::StaticText, "Static", 1, 29, 64, 8}, {1016, K::DropDownList, "", listX, 27, 68, 45},   \
  {1019, K::StaticText, "Static", 1, 41, 64, 8}, {1017, K::DropDownList, "", listX, 39, 68, 45},   \
  {1020, K::StaticText, "Static", 1, 53, 64, 8}, {1025, K::DropDownList, "", listX, 51, 68, 45},   \
  {1021, K::StaticText, "Static", 1, 65, 64, 8}, {1026, K::DropDownList, "", listX, 63, 68, 45},   \
  {1022, K::StaticText, "Static", 1, 77, 64, 8}, {1027, K::DropDownList, "", listX, 75, 68, 45},   \
  {1023, K::StaticText, "Static", 1, 89, 64, 8}, {1032, K::DropDownList, "", listX, 87, 68, 45},   \
  {1024, K::StaticText, "Static", 1, 101, 64, 8}, {1033, K::DropDownList, "", listX, 99, 68, 45},  \
  {1028, K::StaticText, "Static", 1, 113, 64, 8}, {1034, K::DropDownList, "", listX, 111, 68, 45}

// Option rows start at y 27 and step by 12, so the eighth list sits at 111 and, 12 units high when
// closed, ends at 123, just above the length fields at 126.
constexpr ControlItem kStandard[] = {
    {kIdDecoderList, K::DropDownList, "", 1, 1, 135, 102},
    {kIdEnable, K::CheckBox, "Enable", 1, 15, 34, 10},
    {kIdEnableAll, K::CheckBox, "Enable All", 39, 15, 46, 10},
    {kIdDisableAll, K::CheckBox, "Disable All", 89, 15, 46, 10},
    OPTION_ROWS(68),
    {kIdMinLabel, K::StaticText, "MIN:", 1, 128, 16, 8},
    {kIdMinEdit, K::Edit, "", 18, 126, 40, 12},
    {kIdMinArrows, K::UpDown, "", 57, 127, 11, 11},
    {kIdMaxLabel, K::StaticText, "MAX:", 68, 128, 16, 8},
    {kIdMaxEdit, K::Edit, "", 86, 126, 40, 12},
    {kIdMaxArrows, K::UpDown, "", 125, 127, 11, 11},
    {kIdOk, K::DefaultButton, "OK", 0, 140, 68, 13},
    {kIdCancel, K::Button, "Cancel", 68, 140, 68, 13},
};

// Differs from the standard table in three places: the decoder list sits one unit lower, the
// option lists start at 67 instead of 68, and the arrows are 12 units high from y 126.
constexpr ControlItem kPocketPc[] = {
    {kIdDecoderList, K::DropDownList, "", 1, 2, 135, 102},
    {kIdEnable, K::CheckBox, "Enable", 1, 15, 34, 10},
    {kIdEnableAll, K::CheckBox, "Enable All", 39, 15, 46, 10},
    {kIdDisableAll, K::CheckBox, "Disable All", 89, 15, 46, 10},
    OPTION_ROWS(67),
    {kIdMinLabel, K::StaticText, "MIN:", 1, 128, 16, 8},
    {kIdMinEdit, K::Edit, "", 18, 126, 40, 12},
    {kIdMinArrows, K::UpDown, "", 57, 126, 11, 12},
    {kIdMaxLabel, K::StaticText, "MAX:", 68, 128, 16, 8},
    {kIdMaxEdit, K::Edit, "", 86, 126, 40, 12},
    {kIdMaxArrows, K::UpDown, "", 125, 126, 11, 12},
    {kIdOk, K::DefaultButton, "OK", 0, 140, 68, 13},
    {kIdCancel, K::Button, "Cancel", 68, 140, 68, 13},
};

#undef OPTION_ROWS

// The order matters: TemplateFor uses the Pocket PC flag as the index. The spans point at the
// static arrays above, so a returned template stays valid for the whole run.
constexpr DialogTemplate kTemplates[] = {{kTemplateStandard, 136, 161, kStandard},
                                         {kTemplatePocketPc, 136, 157, kPocketPc}};

}  // namespace

const DialogTemplate& TemplateFor(bool pocketPc) { return kTemplates[pocketPc ? 1 : 0]; }

}  // namespace ostrivel
