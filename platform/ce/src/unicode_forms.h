#pragma once
// UTF-8 and UTF-16 into each other without iconv: both are Unicode, so nothing needs a table,
// and opening an iconv descriptor per name (it loads a module) cost more than the names did.
// Ill-formed input (broken or overlong sequences, surrogates in UTF-8, a lone surrogate in
// UTF-16) is refused as iconv refuses it.

#include <optional>
#include <string>
#include <string_view>

namespace ce::unicode {

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);

}  // namespace ce::unicode
