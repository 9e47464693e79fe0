/*
 * Keeps named values in one process-wide map shared by the get and set callbacks; two reserved
 * names print to standard output instead and are not stored.
 */
#include "value_store.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "ce/code_page.h"

namespace qdx::host {
namespace {

std::map<std::string, std::string>& Store() {
  static std::map<std::string, std::string> values;
  return values;
}

}  // namespace

int GetValue(const char* name, char* value) {
  auto it = Store().find(name);
  if (it == Store().end()) {
    value[0] = '\0';
    return 0;
  }
  // The caller's buffer must hold 60 bytes, terminator included.
  std::snprintf(value, 60, "%s", it->second.c_str());
  return 1;
}

int SetValue(const char* name, char* value) {
  if (std::strcmp(name, "CLEAR_SCREEN") == 0) {
    std::printf("--- screen cleared ---\n");
  } else if (std::strcmp(name, "PRINT_MESSAGE") == 0) {
    // Texts arrive in the terminal's code page; the console reads UTF-8.
    auto shown = ce::AnsiToUtf8(value);
    std::printf("%s\n", shown ? shown->c_str() : value);
  } else {
    Store()[name] = value;
  }
  // Shows each message at once even when standard output is a pipe.
  std::fflush(stdout);
  return 1;
}

}  // namespace qdx::host
