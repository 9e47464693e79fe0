/*
 * Converts between the user's character set, taken from the environment's locale, and the ANSI
 * code page. Both names are looked up anew on each call, so a changed environment takes effect at
 * once.
 */
#include "ce/user_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "ce/code_page.h"

namespace ce {

std::string UserCharsetName() {
  // Read without changing the program's locale: a temporary locale object from the environment.
  locale_t mine = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  std::string name;
  if (mine != static_cast<locale_t>(nullptr)) {
    // Copied before freelocale, which may invalidate the returned string.
    name = nl_langinfo_l(CODESET, mine);
    freelocale(mine);
  }
  // Plain ASCII is widened to UTF-8, which contains it unchanged.
  if (name.empty() || name == "ANSI_X3.4-1968" || name == "ASCII") return "UTF-8";
  return name;
}

std::optional<std::string> UserToAnsi(std::string_view text) {
  TextConverter converter(UserCharsetName().c_str(), AnsiCodePageName().c_str());
  return converter.Convert(text);
}

std::optional<std::string> AnsiToUser(std::string_view ansi) {
  TextConverter converter(AnsiCodePageName().c_str(), UserCharsetName().c_str());
  return converter.Convert(ansi);
}

bool AnsiCodePageKnown() {
  return TextConverter(AnsiCodePageName().c_str(), "UTF-8").Valid();
}

}  // namespace ce
