#include "ostrivel/option_kinds.h"

#include "ostrivel/string_table.h"

namespace ostrivel {

const std::array<OptionKind, kOptionKindCount> OptionKinds = {{
    {0x00000001, 10016, ChoiceSet::Boolean},           // Verify Chk Dgt
    {0x00000002, 10017, ChoiceSet::Boolean},           // Report Chk Dgt
    {0x00000004, 10018, ChoiceSet::Boolean},           // Start/Stop Xmit
    {0x00000020, 10019, ChoiceSet::Boolean},           // Concatenate
    {0x00010000, 10020, ChoiceSet::Boolean},           // Concat Req
    {0x00000040, 10021, ChoiceSet::CheckDigits},       // # of Check Digits
    {0x00020000, 10022, ChoiceSet::Boolean},           // ISBT128
    {0x00000008, 10023, ChoiceSet::Boolean},           // Concat
    {0x00000010, 10024, ChoiceSet::Boolean},           // Full ASCII
    {0x00040000, 10025, ChoiceSet::Boolean},           // Cnvt to CODE32
    {0x00001000, 10026, ChoiceSet::Boolean},           // Addenda Required
    {0x00002000, 10027, ChoiceSet::Boolean},           // Addenda Separator
    {0x00000400, 10028, ChoiceSet::Boolean},           // 2Digit Addenda En
    {0x00000800, 10029, ChoiceSet::Boolean},           // 5Digit Addenda En
    {0x00080000, 10030, ChoiceSet::Boolean},           // CLSI Format
    {0x00000080, 10031, ChoiceSet::Boolean},           // Old Style
    {0x00000200, 10032, ChoiceSet::Preamble},          // Preamble
    {0x00000100, 10033, ChoiceSet::Boolean},           // Expand Version E
    {0x00004000, 10034, ChoiceSet::Boolean},           // Cnvt X to A-F
    {0x00008000, 10035, ChoiceSet::Boolean},           // UPC-A/EAN-13 Composite Enabled
    {0x00100000, 10054, ChoiceSet::Boolean},           // CLSI Edit
    {0x00200000, 10053, ChoiceSet::Boolean},           // NOTIS Edit
    {0x00400000, 10055, ChoiceSet::Boolean},           // Redundancy
    {0x00800000, 10059, ChoiceSet::Boolean},           // Other 128
    {0x01000000, 10060, ChoiceSet::Boolean},           // EAN128
    {0x02000000, 10061, ChoiceSet::Boolean},           // CODE32 Prefix
    {0x04000000, 10062, ChoiceSet::Boolean},           // UCC Link Mode
    {0x08000000, 10063, ChoiceSet::Boolean},           // Cnvt to EAN13
    {0x10000000, 10064, ChoiceSet::VerifyCheckDigit},  // Verify Chk Dgt (NONE/USS/OPCC)
    {0x20000000, 10067, ChoiceSet::Boolean},           // Carrier Msg
    {0x40000000, 10068, ChoiceSet::CheckDigitScheme},  // Chk Dgt Scheme
}};

uint32_t OptionKindAt(int position) {
  if (position < 0 || position >= kOptionKindCount) return 0;
  return OptionKinds[static_cast<size_t>(position)].maskBit;
}

std::vector<uint32_t> ChoiceIds(const OptionKind& kind, uint8_t identifier) {
  switch (kind.choices) {
    case ChoiceSet::Boolean:
      return {kIdsFalse, kIdsTrue};
    case ChoiceSet::CheckDigits:
      if (identifier == 0x33) return {kIdsOne, kIdsTwo};  // MSI has at least one check digit
      return {kIdsNone, kIdsOne, kIdsTwo};
    case ChoiceSet::Preamble:
      return {kIdsNone, kIdsSystem, kIdsCountry};
    case ChoiceSet::VerifyCheckDigit:
      return {kIdsNone, kIdsUss, kIdsOpcc};
    case ChoiceSet::CheckDigitScheme:
      return {kIdsMod11, kIdsMod10};
  }
  return {};
}

int ChoiceIndexForValue(int choiceCount, uint32_t value) {
  if (choiceCount <= 2) return value == 0 ? 0 : 1;
  return value <= 1 ? static_cast<int>(value) : 2;
}

}  // namespace ostrivel
