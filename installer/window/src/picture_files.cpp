/*
 * Maps catalogue-style names to files beside the executable and reads them as images.
 */
#include "picture_files.h"

#include <QString>

#include <algorithm>

#include "installer/trace.h"

namespace installer {

std::filesystem::path ResourceFile(const std::filesystem::path& exeDir, const std::string& relative) {
  std::string slashed = relative;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  while (!slashed.empty() && slashed.front() == '/') slashed.erase(slashed.begin());
  // Leading slashes had to go, since joining an absolute path would discard exeDir:
  // "\Banner\a.bmp" becomes exeDir/Banner/a.bmp.
  return exeDir / slashed;
}

QImage LoadPicture(const std::filesystem::path& file) {
  QImage image(QString::fromStdString(file.string()));
  if (image.isNull()) Trace("Не удалось загрузить рисунок " + file.string());
  return image;
}

}  // namespace installer
