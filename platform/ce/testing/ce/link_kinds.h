#pragma once
// One served folder holding every kind of symbolic link a hostile peer might use, and a
// snapshot of a folder tree, for the confinement tests of every server (the exchange library,
// qdx-peer serve).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace ce::testing {

// Every file beneath `top` with its content, every link with its target, every folder by name.
inline std::map<std::string, std::string> TreeSnapshot(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    std::string key = fs::relative(entry.path(), top).string();
    if (entry.is_symlink()) {
      seen[key] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      seen[key] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      seen[key] = "<dir>";
    }
  }
  return seen;
}

// The outside folder no request may touch: "secret.txt", "folder/inner.txt", "folder/empty/".
inline void WriteOutsideFolder(const std::filesystem::path& outside) {
  std::filesystem::create_directories(outside / "folder/empty");
  std::ofstream(outside / "secret.txt", std::ios::binary) << "secret-outside";
  std::ofstream(outside / "folder/inner.txt", std::ios::binary) << "inner";
}

// Fills `root` with "real.txt" ("inside"), "sub/kept.txt" ("kept") and these links:
//   file     -> outside/secret.txt (absolute)   folder   -> outside/folder (absolute)
//   dangling -> outside/missing.txt (relative)  chain    -> chain2 -> outside/secret.txt (relative)
//   inside   -> real.txt, in the root           infolder -> sub, a folder in the root
inline void WriteLinkKinds(const std::filesystem::path& root, const std::filesystem::path& outside) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "sub");
  std::ofstream(root / "real.txt", std::ios::binary) << "inside";
  std::ofstream(root / "sub/kept.txt", std::ios::binary) << "kept";
  const fs::path climb = fs::relative(outside, root);
  fs::create_symlink(outside / "secret.txt", root / "file");
  fs::create_symlink(outside / "folder", root / "folder");
  fs::create_symlink(climb / "missing.txt", root / "dangling");
  fs::create_symlink("chain2", root / "chain");
  fs::create_symlink(climb / "secret.txt", root / "chain2");
  fs::create_symlink("real.txt", root / "inside");
  fs::create_symlink("sub", root / "infolder");
}

}  // namespace ce::testing
