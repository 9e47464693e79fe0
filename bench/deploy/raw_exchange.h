#pragma once
// The reference of the deployment benchmark: the least a block-by-block remote copy can do.
// One loopback connection; per file a name message, then 16 KiB blocks, each answered before
// the next goes; the receiver writes each file on the same disk.

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Copies `files` (in `source`) into `target` through the exchange; false on any failure.
bool RawExchangeCopy(const std::filesystem::path& source, const std::vector<std::string>& files,
                     const std::filesystem::path& target);

}  // namespace bench
