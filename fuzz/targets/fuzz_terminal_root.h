#pragma once
// A terminal root of the fuzzer's own under /tmp, made anew for each input so that every input
// meets the same files: "\data.txt", "\FlashDisk\Orvel\Orvel.ini", an empty "\empty.bin", a
// read-only "\ro.txt" and a folder "\FlashDisk\sub".

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  }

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

  std::filesystem::path base_;
  std::filesystem::path root_;
};

}  // namespace qdx::fuzz
