/*
 * Keeps the program's texts and its icon in constant tables and turns a text number into UTF-8.
 * Both tables hang on one resource module, which the text lookup here uses directly and other code
 * reaches through an accessor, for instance to load the icon. Texts are stored as UTF-16 and
 * converted at each lookup. Messages that name a decoder go through a second step, which puts the
 * name in place of the marker in the stored text.
 */
#include "ostrivel/string_table.h"

#include <string_view>

#include "ce/code_page.h"

namespace ostrivel {
namespace {

constexpr uint16_t kEn = ce::kLanguageEnglishUs;

// Numbers 5000 to 5040 follow the order of the decoder catalogue, whose row i has the name 5000 +
// i, so a name inserted in the middle must move together with its row. Some texts occur under two
// numbers, such as 10016 and 10064, because option labels refer to them separately. The %s in
// 20005 to 20008 is the marker FormatText replaces. The captions 20011 to 20013 differ in spelling
// and are compared letter by letter in the tests.
constexpr ce::StringResource kStrings[] = {
    {1, kEn, u"Ostrivel"},
    {3, kEn, u"Ostrivel"},
    {5000, kEn, u"AUSPOSTAL"},
    {5001, kEn, u"AZTEC"},
    {5002, kEn, u"CANPOSTAL"},
    {5003, kEn, u"CHINESE_2OF5"},
    {5004, kEn, u"CODABAR"},
    {5005, kEn, u"CODABLOCK"},
    {5006, kEn, u"CODE11"},
    {5007, kEn, u"CODE128"},
    {5008, kEn, u"CODE16K"},
    {5009, kEn, u"CODE39"},
    {5010, kEn, u"CODE49"},
    {5011, kEn, u"CODE93"},
    {5012, kEn, u"COMPOSITE_AB"},
    {5013, kEn, u"D2OF5"},
    {5014, kEn, u"DATAMATRIX"},
    {5015, kEn, u"DUTCHPOSTAL"},
    {5016, kEn, u"EAN8"},
    {5017, kEn, u"EAN13"},
    {5018, kEn, u"I2OF5"},
    {5019, kEn, u"IDTAG"},
    {5020, kEn, u"JAPPOSTAL"},
    {5021, kEn, u"KOREAN_3OF5"},
    {5022, kEn, u"MATRIX25"},
    {5023, kEn, u"MAXICODE"},
    {5024, kEn, u"MICROPDF"},
    {5025, kEn, u"MSI"},
    {5026, kEn, u"PDF417"},
    {5027, kEn, u"PLESSEY"},
    {5028, kEn, u"POSICODE"},
    {5029, kEn, u"QRCODE"},
    {5030, kEn, u"RSS14"},
    {5031, kEn, u"TELEPEN"},
    {5032, kEn, u"TLC39"},
    {5033, kEn, u"TRIOPTIC39"},
    {5034, kEn, u"UKPOSTAL"},
    {5035, kEn, u"UPCA"},
    {5036, kEn, u"UPCE0"},
    {5037, kEn, u"UPCE1"},
    {5038, kEn, u"US4STATE"},
    {5039, kEn, u"USPLANET"},
    {5040, kEn, u"USPOSTNET"},
    {10016, kEn, u"Verify Chk Dgt"},
    {10017, kEn, u"Report Chk Dgt"},
    {10018, kEn, u"Start/Stop Xmit"},
    {10019, kEn, u"Concatenate"},
    {10020, kEn, u"Concat Req"},
    {10021, kEn, u"# of Check Digits"},
    {10022, kEn, u"ISBT128"},
    {10023, kEn, u"Concat"},
    {10024, kEn, u"Full ASCII"},
    {10025, kEn, u"Cnvt to CODE32"},
    {10026, kEn, u"Addenda Required"},
    {10027, kEn, u"Addenda Separator"},
    {10028, kEn, u"2Digit Addenda En"},
    {10029, kEn, u"5Digit Addenda En"},
    {10030, kEn, u"CLSI Format"},
    {10031, kEn, u"Old Style"},
    {10032, kEn, u"Preamble"},
    {10033, kEn, u"Expand Version E"},
    {10034, kEn, u"Cnvt X to A-F"},
    {10035, kEn, u"UPC-A/EAN-13 Composite Enabled"},
    {10051, kEn, u"TRUE"},
    {10052, kEn, u"FALSE"},
    {10053, kEn, u"NOTIS Edit"},
    {10054, kEn, u"CLSI Edit"},
    {10055, kEn, u"Redundancy"},
    {10056, kEn, u"NONE"},
    {10057, kEn, u"1"},
    {10058, kEn, u"2"},
    {10059, kEn, u"Other 128"},
    {10060, kEn, u"EAN128"},
    {10061, kEn, u"CODE32 Prefix"},
    {10062, kEn, u"UCC Link Mode"},
    {10063, kEn, u"Cnvt to EAN13"},
    {10064, kEn, u"Verify Chk Dgt"},
    {10065, kEn, u"USS"},
    {10066, kEn, u"OPCC"},
    {10067, kEn, u"Carrier Msg"},
    {10068, kEn, u"Chk Dgt Scheme"},
    {10069, kEn, u"Mod 10"},
    {10070, kEn, u"Mod 11"},
    {10071, kEn, u"System"},
    {10072, kEn, u"Country"},
    {20001, kEn, u"Cannot open Scanner"},
    {20002, kEn, u"Cannot Enable Scanner"},
    {20003, kEn, u"Cannot disable scanner"},
    {20004, kEn, u"Cannot close scanner"},
    {20005, kEn, u"Cannot enable decoder %s"},
    {20006, kEn, u"Cannot Disable decoder %s"},
    {20007, kEn, u"Cannot enable %s"},
    {20008, kEn, u"Cannot set %s 's parameter"},
    {20009, kEn, u"Minimum length cannot be larger than Maximum length"},
    {20010, kEn, u"Maximum length cannot be smaller than Minimum length"},
    {20011, kEn, u"Error"},
    {20012, kEn, u"Erro"},
    {20013, kEn, u"ERROR"},
};

// Gives each character of the icon drawing its colour, with alpha in the top byte: '.' is fully
// transparent, the others are opaque. The drawing is one string of 16 times 16 characters, row
// after row without separators, so a row that is too short or too long would shift all the pixels
// after it.
constexpr ce::PaletteEntry kPalette[] = {
    {'.', 0x00000000u}, {'#', 0xFF1A1A1Au}, {'r', 0xFFD02020u}, {'w', 0xFFFFFFFFu}};

// A barcode crossed by the scanner's red line.
constexpr ce::IconResource kIcons[] = {{kIdiMainIcon, 16, 16,
                                        "................"
                                        ".wwwwwwwwwwwwww."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        "rrrrrrrrrrrrrrrr"
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".w#.#.##.#.##.w."
                                        ".wwwwwwwwwwwwww."
                                        "................"
                                        "................",
                                        kPalette}};

// Constant data with static storage, so the reference handed out by OstrivelResources stays valid
// for the whole run.
constexpr ce::ResourceModule kModule{kStrings, kIcons};

}  // namespace

const ce::ResourceModule& OstrivelResources() { return kModule; }

// An unknown number gives an empty string, and so does a text that cannot be converted, so a
// caller cannot tell the two apart. Number 99999, for example, gives "".
std::string LoadText(uint32_t id) {
  std::u16string_view text = ce::FindString(kModule, id);
  if (text.empty()) return {};
  return ce::Utf16ToUtf8(text).value_or(std::string());
}

// Replaces the first %s by plain text substitution, not by printf. The inserted name is not
// searched again, so a name like "100%s" comes out as it is. With "CODE39", text 20008 becomes
// "Cannot set CODE39 's parameter".
std::string FormatText(uint32_t id, const std::string& name) {
  std::string text = LoadText(id);
  size_t at = text.find("%s");
  // A text without the marker is returned unchanged and the name is dropped; the 2 is the length
  // of "%s".
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

}  // namespace ostrivel
