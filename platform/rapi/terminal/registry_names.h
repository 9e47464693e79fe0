#pragma once
// Key paths and value names in the registry file. Any name round-trips: '%', control
// characters, '#', '[' and ']' are written as "%XX" (two hex digits), so a name can neither
// start a comment or a key line nor break its line. Files from before this escaping carry no
// version line and keep their names as written.

#include <optional>
#include <string>
#include <string_view>

namespace rapi::terminal {

// The first line of a file whose names are escaped.
inline constexpr std::string_view kRegistryHeader =
    "# ce-terminal registry 2: [key], then name<TAB>sz<TAB>text or name<TAB>hex:TYPE<TAB>bytes; "
    "names %-escaped";

// TEXT with '%', control characters and each of ALSO_ESCAPED written as "%XX".
std::string PercentEscape(std::string_view text, std::string_view alsoEscaped = {});

std::string EncodeRegistryName(std::string_view name);

// Nothing when an escape is malformed.
std::optional<std::string> DecodeRegistryName(std::string_view text);

}  // namespace rapi::terminal
