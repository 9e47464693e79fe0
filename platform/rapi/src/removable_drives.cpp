/*
 * Walks the mount table and keeps the mount points whose disk is marked removable in sysfs. Each
 * device path is resolved to a kernel name, which is looked up first as a whole disk and then as a
 * partition inside a disk's folder. Errors count as not removable, so nothing is thrown for a
 * missing source.
 */
#include "rapi/removable_drives.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace rapi {
namespace {

namespace fs = std::filesystem;

bool ReadsOne(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  return in >> value && value == "1";
}

// The mount table escapes blanks as octal: "\040".
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // For example, "MY\040CARD" becomes "MY CARD": octal 040 is 32, a blank. A backslash without
    // three octal digits after it is kept as it is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool DeviceRemovable(const std::string& device, const fs::path& sysBlock) {
  std::error_code ec;
  fs::path source = device;
  // Links such as /dev/disk/by-uuid/... name the real node.
  if (fs::is_symlink(source, ec)) source = fs::canonical(source, ec);
  std::string name = source.filename().string();
  if (name.empty()) return false;
  if (fs::exists(sysBlock / name / "removable", ec)) return ReadsOne(sysBlock / name / "removable");
  // A partition: the disk whose folder holds it.
  for (const auto& disk : fs::directory_iterator(sysBlock, ec))
    if (fs::exists(disk.path() / name, ec)) return ReadsOne(disk.path() / "removable");
  return false;
}

}  // namespace

std::vector<std::string> RemovableMountPoints(const DriveSources& sources) {
  std::vector<std::string> points;
  std::ifstream table(sources.mounts);
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint;
    if (!(fields >> device >> mountPoint)) continue;
    // Skips entries without a device node, such as proc or tmpfs.
    if (device.rfind("/dev/", 0) != 0) continue;
    if (DeviceRemovable(device, sources.sysBlock)) points.push_back(Unescape(mountPoint));
  }
  return points;
}

}  // namespace rapi
