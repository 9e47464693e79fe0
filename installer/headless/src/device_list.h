#pragma once
// The terminals of a fleet install: devices named one by one or read from a file with one
// name, GUID or address a line, "#" starting a comment, blank lines ignored.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace installer {

class DeviceList {
 public:
  // Adds `text` from the command line; false with `*error` when malformed or already listed.
  bool Add(std::string_view text, std::string* error);
  // Adds every terminal of `file`; false with `*error` ("FILE:LINE: ...") at the first bad line.
  bool AddFile(const std::filesystem::path& file, std::string* error);

  const std::vector<std::string>& devices() const { return devices_; }

 private:
  // `where` prefixes the error text ("FILE:LINE: " or nothing).
  bool AddOne(std::string_view text, const std::string& where, std::string* error);

  std::vector<std::string> devices_;    // as the user wrote them
  std::vector<std::string> canonical_;  // the same in one spelling, to spot one terminal twice
  std::vector<std::string> origins_;    // where each came from, for the duplicate's error text
};

}  // namespace installer
