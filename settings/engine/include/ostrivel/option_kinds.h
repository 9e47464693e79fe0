#pragma once
// The 31 kinds of option rows, in display order, with their labels and choices, and the
// coding between a slot's value and the choice shown for it.

#include <array>
#include <cstdint>
#include <vector>

namespace ostrivel {

constexpr int kOptionKindCount = 31;

enum class ChoiceSet { Boolean, CheckDigits, Preamble, VerifyCheckDigit, CheckDigitScheme };

struct OptionKind {
  uint32_t maskBit;
  uint32_t labelId;  // string-table id
  ChoiceSet choices;
};

extern const std::array<OptionKind, kOptionKindCount> OptionKinds;

// The mask bit of display position 0 to 30; 0 outside that range.
uint32_t OptionKindAt(int position);

// String-table ids of the choices of `kind` for decoder `identifier`, in list order (the
// index of a choice is the value a pick stores).
std::vector<uint32_t> ChoiceIds(const OptionKind& kind, uint8_t identifier);

// The list index shown for slot value `value` among `choiceCount` choices: two choices show
// the second for any non-zero value, three choices the third for any value above 1.
int ChoiceIndexForValue(int choiceCount, uint32_t value);

}  // namespace ostrivel
