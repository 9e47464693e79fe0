#pragma once
// Text as the user types and reads it (the locale's character set) against the terminal's code
// page: command-line tools convert at their edge and speak the code page to the library.

#include <optional>
#include <string>
#include <string_view>

namespace ce {

// The locale's character set (LC_CTYPE from the environment); UTF-8 under the C locale, which
// names only ASCII but is what a bare shell or a service runs under.
std::string UserCharsetName();

std::optional<std::string> UserToAnsi(std::string_view text);
std::optional<std::string> AnsiToUser(std::string_view ansi);

// Whether iconv knows $CE_ACP (against UTF-8).
bool AnsiCodePageKnown();

}  // namespace ce
