#pragma once
// One file of a distribution into a PC folder that the user picked (the removable model).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace installer {

enum class FolderCopyResult { Whole, Failed, Stopped };

struct FolderCopyHooks {
  std::function<void(size_t bytes)> blockWritten;  // after each block
  std::function<bool()> stop;                      // asked before each block
};

// Copies `source` (never through a link) into the folder open as `folderFd` as `name`, a plain
// file name. The copy is written beside its name and renamed into place once whole: a link
// planted under that name is replaced, never followed, nothing outside the folder is opened for
// writing, and a file already there keeps its content unless the copy is whole. `buffer` is the
// caller's. Nothing is left beside the name unless the copy is Whole; a failure's *cause names
// the file as `shownAs` (the user's own name, never the one written beside it) and the system's
// reason.
FolderCopyResult CopyFileIntoFolder(const std::filesystem::path& source, int folderFd, const std::string& name,
                                    std::span<uint8_t> buffer, const FolderCopyHooks& hooks, std::string* cause,
                                    const std::filesystem::path& shownAs);

}  // namespace installer
