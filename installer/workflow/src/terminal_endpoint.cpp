/*
 * Settles which terminal endpoint the process uses, with the environment variable as the shared
 * state. A given value is checked and then stored there; otherwise the variable's present value is
 * checked.
 */
#include "installer/terminal_endpoint.h"

#include <cstdlib>

#include "rapi/rapi.h"
#include "rapi_socket_io.h"

namespace installer {

bool CanonicalEndpoint(std::string_view text, std::string* canonical) {
  sockaddr_in address{};
  // Port 0 is refused even when it parses; *canonical is written only on success.
  if (!rapi::ParseEndpoint(text, &address) || address.sin_port == 0) return false;
  *canonical = rapi::FormatEndpoint(address);
  return true;
}

std::string MalformedEndpointText(std::string_view text) {
  return "not an endpoint ADDR:PORT (numeric IPv4 address or localhost, port 1-65535): \"" + std::string(text) +
         "\"";
}

bool SelectTerminalEndpoint(std::string_view given, std::string* error) {
  std::string canonical;
  if (!given.empty()) {
    if (!CanonicalEndpoint(given, &canonical)) {
      *error = "--endpoint: " + MalformedEndpointText(given);
      return false;
    }
    // The text is stored as given, not in canonical form, replacing any earlier value.
    setenv(rapi::kRapiEndpointVariable, std::string(given).c_str(), 1);
    return true;
  }
  const char* set = std::getenv(rapi::kRapiEndpointVariable);
  // An unset or empty variable is accepted and left as it is.
  if (set == nullptr || *set == '\0' || CanonicalEndpoint(set, &canonical)) return true;
  *error = std::string(rapi::kRapiEndpointVariable) + ": " + MalformedEndpointText(set);
  return false;
}

}  // namespace installer
