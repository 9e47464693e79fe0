#pragma once
// The user's password for a password-locked device: the first line of a file only the user
// can read. A file that others may read or write, or that another user owns, is refused: the
// password would not be the user's secret any more. The password is never logged.
//
// Threads: any.

#include <string>

namespace rapi::link {

// False with *why saying what is wrong with the file (never what is in it).
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* why);

}  // namespace rapi::link
