#pragma once
// Which terminal the installer reaches: an endpoint from its command line, else $RAPI_ENDPOINT,
// checked before anything starts, since the Remote API library only fails to connect to a
// malformed one.

#include <string>
#include <string_view>

namespace installer {

// A terminal's "ADDR:PORT" as the Remote API library reads it (numeric IPv4 address or
// "localhost", port 1-65535), in one spelling ("127.0.0.1:5679") so that duplicates show.
bool CanonicalEndpoint(std::string_view text, std::string* canonical);

// "not an endpoint ADDR:PORT (...): "TEXT"", the one text for every malformed endpoint.
std::string MalformedEndpointText(std::string_view text);

// GIVEN (from --endpoint) when not empty goes into $RAPI_ENDPOINT for the library; else a set
// $RAPI_ENDPOINT is checked. False with a one-line *error when the endpoint that counts is
// malformed.
bool SelectTerminalEndpoint(std::string_view given, std::string* error);

}  // namespace installer
