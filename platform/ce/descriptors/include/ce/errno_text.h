#pragma once
// The text of an errno value, in one place for every program and library. Thread-safe (no
// shared buffer, unlike strerror).

#include <string>

namespace ce {

// "Connection refused"; an unknown value gives "Unknown error N".
std::string ErrnoText(int error);
// "what: Connection refused".
std::string ErrnoText(const std::string& what, int error);

}  // namespace ce
