#include "device_list.h"

#include <cerrno>
#include <fstream>

#include "ce/errno_text.h"

#include "installer/terminal_device.h"

namespace installer {
namespace {

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r";
  size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

bool DeviceList::Add(std::string_view text, std::string* error) { return AddOne(text, "", error); }

bool DeviceList::AddOne(std::string_view text, const std::string& where, std::string* error) {
  std::string canonical;
  if (!CanonicalDevice(text, &canonical)) {
    *error = where + MalformedDeviceText(text);
    return false;
  }
  for (size_t i = 0; i < canonical_.size(); ++i) {
    if (canonical_[i] == canonical) {
      // Two deployments at once onto one terminal would write the same files.
      *error = where + "terminal " + std::string(text) + " is listed twice" +
               (origins_[i].empty() ? std::string() : " (first at " + origins_[i] + ")");
      return false;
    }
  }
  devices_.emplace_back(text);
  canonical_.push_back(std::move(canonical));
  origins_.push_back(where.empty() ? std::string() : where.substr(0, where.size() - 2));
  return true;
}

bool DeviceList::AddFile(const std::filesystem::path& file, std::string* error) {
  // Only a regular file: opening a FIFO would wait for a writer that may never come.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(file, ec);
  if (ec) {
    *error = ce::ErrnoText("cannot read the devices file " + file.string(), ec.value());
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    *error = ce::ErrnoText("cannot read the devices file " + file.string(), EISDIR);
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = "cannot read the devices file " + file.string() + ": not a regular file";
    return false;
  }
  std::ifstream in(file);
  if (!in) {
    *error = ce::ErrnoText("cannot read the devices file " + file.string(), errno);
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = line;
    text = Trim(text.substr(0, text.find('#')));
    if (text.empty()) continue;
    if (!AddOne(text, file.string() + ":" + std::to_string(number) + ": ", error)) return false;
  }
  if (in.bad()) {
    *error = ce::ErrnoText("cannot read the devices file " + file.string(), errno);
    return false;
  }
  return true;
}

}  // namespace installer
