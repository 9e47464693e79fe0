#pragma once
// Loading the window's .bmp pictures on any thread. A picture that cannot be read leaves a
// trace and a null image; callers keep what they showed before.

#include <QImage>

#include <filesystem>
#include <string>

namespace installer {

// `relative` may use "\" as the catalogue does: "Banner\banner1.bmp".
std::filesystem::path ResourceFile(const std::filesystem::path& exeDir, const std::string& relative);

QImage LoadPicture(const std::filesystem::path& file);

}  // namespace installer
