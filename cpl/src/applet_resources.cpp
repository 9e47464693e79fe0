/*
 * Holds the applet's strings and its two icons as constant data and joins them into one module,
 * through which the applet looks up everything by id. The icons are drawn as text, one character
 * per pixel, and both take their colours from the same palette. The ids have to agree with those
 * in the entry table.
 */
#include "applet_resources.h"

namespace quorlincpl {
namespace {

// 13 and 200 are the entries' name ids, 15 and 201 their description ids.
constexpr ce::StringResource kStrings[] = {
    {13, ce::kLanguageEnglishUs, u"KMT Panel"},
    {15, ce::kLanguageEnglishUs, u"KMT Panel"},
    {200, ce::kLanguageEnglishUs, u"Scanner Setting"},
    {201, ce::kLanguageEnglishUs, u"Scanner Setting"},
};

// Colours are written as alpha, red, green, blue, from the top byte down.
constexpr ce::PaletteEntry kPalette[] = {
    {'.', 0x00000000u},  // transparent
    {'k', 0xFF1A1A1Au},  // outline
    {'w', 0xFFF4F4F4u},  // face
    {'b', 0xFF2F6FD0u},  // title bar / accent
    {'g', 0xFF9AA3ADu},  // control grey
    {'r', 0xFFE0362Bu},  // scan beam
};

// A small panel window with two sliders.
constexpr char kPanelIcon[] =
    "................"
    ".kkkkkkkkkkkkkk."
    ".kbbbbbbbbbbbbk."
    ".kbwbbbbbbbbwbk."
    ".kkkkkkkkkkkkkk."
    ".kwwwwwwwwwwwwk."
    ".kwggggggggggwk."
    ".kwwwkkwwwwwwwk."
    ".kwwwkkwwwwwwwk."
    ".kwwwwwwwwwwwwk."
    ".kwggggggggggwk."
    ".kwwwwwwwwkkwwk."
    ".kwwwwwwwwkkwwk."
    ".kwwwwwwwwwwwwk."
    ".kkkkkkkkkkkkkk."
    "................";

// A barcode crossed by the scanner's beam.
constexpr char kScannerIcon[] =
    "................"
    ".wwwwwwwwwwwwww."
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    "rrrrrrrrrrrrrrrr"
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    ".wkwkkwkwkkkwkw."
    ".wwwwwwwwwwwwww."
    "..bbbbbbbbbbbb.."
    "..bbbbbbbbbbbb.."
    "................";

// Each picture must stay 16 rows of 16 characters, 256 in all, to match the width and height given
// here.
constexpr ce::IconResource kIcons[] = {
    {105, 16, 16, kPanelIcon, kPalette},
    {203, 16, 16, kScannerIcon, kPalette},
};

}  // namespace

// A const object at namespace scope is normally local to its file; the extern declaration in the
// header makes this one visible to the applet.
const ce::ResourceModule kAppletResources{kStrings, kIcons};

}  // namespace quorlincpl
