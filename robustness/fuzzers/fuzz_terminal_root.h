#pragma once
// A terminal root of the fuzzer's own under /dev/shm, made anew for each input so that every
// input meets the same files: "\data.txt", "\FlashDisk\Orvel\Orvel.ini", an empty "\empty.bin",
// a read-only "\ro.txt" and a folder "\FlashDisk\sub"; and symbolic links: "\out-file",
// "\out-folder", "\out-dangling" and "\chain" (through "\chain2") lead to a folder beside the
// root that no input may change; "\in-file" and "\in-folder" stay inside.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace qdx::fuzz {

class FuzzTerminalRoot {
 public:
  FuzzTerminalRoot() {
    char pattern[] = "/dev/shm/orvel-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    base_ = made;
    root_ = base_ / "root";
    setenv("CE_ROOT", root_.c_str(), 1);
    std::atexit(&FuzzTerminalRoot::RemoveAtExit);
    Last() = base_;
    std::filesystem::create_directories(base_ / "outside/folder");
    std::ofstream(base_ / "outside/secret.txt") << "outside the root";
    std::ofstream(base_ / "outside/folder/inner.txt") << "inner";
    outside_ = Snapshot();
  }

  void Reset() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(root_ / "FlashDisk/Orvel");
    fs::create_directories(root_ / "FlashDisk/sub");
    std::ofstream(root_ / "data.txt") << "0123456789abcdefghij";
    std::ofstream(root_ / "FlashDisk/Orvel/Orvel.ini") << "[Orvel]\nPort=2000\n";
    std::ofstream(root_ / "empty.bin");
    std::ofstream(root_ / "ro.txt") << "read only";
    fs::permissions(root_ / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    fs::create_symlink(base_ / "outside/secret.txt", root_ / "out-file");
    fs::create_symlink("../outside/folder", root_ / "out-folder");
    fs::create_symlink("../outside/created.txt", root_ / "out-dangling");
    fs::create_symlink("chain2", root_ / "chain");
    fs::create_symlink(base_ / "outside/secret.txt", root_ / "chain2");
    fs::create_symlink("data.txt", root_ / "in-file");
    fs::create_symlink("FlashDisk", root_ / "in-folder");
  }

  // True while everything beside the root is as it was made. A read through a link out does
  // not show here (the confinement tests catch that); anything written, created, renamed or
  // removed there does.
  bool OutsideUnchanged() const { return Snapshot() == outside_; }

  const std::filesystem::path& base() const { return base_; }

 private:
  // Never destroyed: the exit handler runs after static objects are gone.
  static std::filesystem::path& Last() {
    static auto* last = new std::filesystem::path;
    return *last;
  }
  static void RemoveAtExit() {
    std::error_code ignored;
    std::filesystem::remove_all(Last(), ignored);
  }

  // Every path beside the root with its content ("<dir>" for folders).
  std::map<std::string, std::string> Snapshot() const {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> seen;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(base_, error)) {
      if (entry.path().filename() != "root") seen[entry.path().filename().string()] = "<top>";
    }
    for (auto it = fs::recursive_directory_iterator(base_ / "outside", error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::string& slot = seen[it->path().string()];
      if (it->is_regular_file()) {
        std::ifstream in(it->path(), std::ios::binary);
        slot.assign(std::istreambuf_iterator<char>(in), {});
      } else {
        slot = "<dir>";
      }
    }
    return seen;
  }

  std::filesystem::path base_;
  std::filesystem::path root_;
  std::map<std::string, std::string> outside_;
};

}  // namespace qdx::fuzz
