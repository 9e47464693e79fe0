#pragma once
// Whole-process measurements for the catalogue benchmark: one program run from exec to exit,
// and a file pushed out of the page cache so that the next run reads it from the disk.

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct ProcessRun {
  bool ok = false;  // exited with status 0
  double seconds = 0;     // wall
  double cpuSeconds = 0;  // user + system
  long maxRssKiB = 0;
};

// Runs `argv` with standard output into `out` (truncated) and standard error discarded.
ProcessRun RunProcess(const std::vector<std::string>& argv, const std::filesystem::path& out);

// Drops the file's pages from the page cache (written back first); false when it could not.
bool EvictFromPageCache(const std::filesystem::path& file);

}  // namespace bench
