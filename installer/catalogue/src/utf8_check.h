#pragma once
// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF), checked in place: the catalogue is UTF-8 nearly always, and a round trip through
// iconv would copy and decode megabytes only to say yes.

#include <string_view>

namespace installer {

bool IsWellFormedUtf8(std::string_view bytes);

}  // namespace installer
