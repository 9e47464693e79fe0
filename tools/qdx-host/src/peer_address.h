#pragma once
// The peer's HOST (a name or dotted IPv4) as the dotted text the library's SetNetAddress takes.

#include <string>

namespace qdx::host {

// False after "qdx-host: cannot resolve ..." on standard error.
bool PeerAddressText(const std::string& host, std::string* dotted);

}  // namespace qdx::host
