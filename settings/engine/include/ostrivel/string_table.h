#pragma once
// Ostrivel's resources: its string table (English) and the main window's icon, compiled into
// the program and looked up by id.

#include <cstdint>
#include <string>

#include "ce/resources.h"

namespace ostrivel {

constexpr uint32_t kIdsTitle = 1;
constexpr uint32_t kIdsWindowClass = 3;
constexpr uint32_t kIdiMainIcon = 200;

// Choice texts of the option rows.
constexpr uint32_t kIdsTrue = 10051;
constexpr uint32_t kIdsFalse = 10052;
constexpr uint32_t kIdsNone = 10056;
constexpr uint32_t kIdsOne = 10057;
constexpr uint32_t kIdsTwo = 10058;
constexpr uint32_t kIdsUss = 10065;
constexpr uint32_t kIdsOpcc = 10066;
constexpr uint32_t kIdsMod10 = 10069;
constexpr uint32_t kIdsMod11 = 10070;
constexpr uint32_t kIdsSystem = 10071;
constexpr uint32_t kIdsCountry = 10072;

// Message texts and captions ("%s" stands for a decoder's display name).
constexpr uint32_t kIdsCannotOpenScanner = 20001;
constexpr uint32_t kIdsCannotEnableScanner = 20002;
constexpr uint32_t kIdsCannotDisableScanner = 20003;
constexpr uint32_t kIdsCannotCloseScanner = 20004;
constexpr uint32_t kIdsCannotEnableDecoder = 20005;
constexpr uint32_t kIdsCannotDisableDecoder = 20006;
constexpr uint32_t kIdsCannotEnable = 20007;
constexpr uint32_t kIdsCannotSetParameter = 20008;
constexpr uint32_t kIdsMinAboveMax = 20009;
constexpr uint32_t kIdsMaxBelowMin = 20010;
constexpr uint32_t kIdsCaptionError = 20011;    // "Error"
constexpr uint32_t kIdsCaptionErro = 20012;     // "Erro", as the bulk switches say it
constexpr uint32_t kIdsCaptionErrorUp = 20013;  // "ERROR"

const ce::ResourceModule& OstrivelResources();

// String `id` as UTF-8; empty when the table has none.
std::string LoadText(uint32_t id);

// String `id` with its "%s" replaced by `name` (no other formatting is interpreted).
std::string FormatText(uint32_t id, const std::string& name);

}  // namespace ostrivel
