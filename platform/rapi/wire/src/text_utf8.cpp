// The UTF-8 forms live apart so that a program speaking only UTF-16 (librapi) links none of
// the converter.
#include "ce/code_page.h"
#include "rapi/wire/text.h"

namespace rapi::wire {

std::optional<std::string> Text::ToUtf8() const {
  if (!present_) return std::nullopt;
  return ce::Utf16ToUtf8(ToUtf16());
}

std::optional<std::u16string> Utf8ToUnits(std::string_view utf8) { return ce::Utf8ToUtf16(utf8); }

}  // namespace rapi::wire
