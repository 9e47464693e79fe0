#pragma once
// Removable drives of this PC: mounted file systems whose block device says it is removable.

#include <string>
#include <vector>

namespace rapi {

struct DriveSources {
  std::string mounts = "/proc/self/mounts";  // the mount table, fstab format
  std::string sysBlock = "/sys/block";       // one folder per disk, each with a "removable" file
};

// Mount points whose device, or the disk that holds that partition, reads "1" in its
// "removable" file, in mount-table order. Unreadable sources give an empty list.
std::vector<std::string> RemovableMountPoints(const DriveSources& sources = {});

}  // namespace rapi
