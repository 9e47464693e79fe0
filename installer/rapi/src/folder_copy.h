#pragma once
// One file of a distribution into a PC folder that the user picked (the removable model).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace installer {

// Copies `source` (never through a link) into the folder open as `folderFd` as `name`, a plain
// file name. The copy is written beside its name and renamed into place once whole: a link
// planted under that name is replaced, never followed, nothing outside the folder is opened for
// writing, and a file already there keeps its content unless the copy is whole. `buffer` is the
// caller's. False, with nothing left beside the name, when any step failed.
bool CopyFileIntoFolder(const std::filesystem::path& source, int folderFd, const std::string& name,
                        std::span<uint8_t> buffer);

}  // namespace installer
