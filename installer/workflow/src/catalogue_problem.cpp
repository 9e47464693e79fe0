#include "installer/catalogue_problem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalogue/xml_helper.h"
#include "ce/errno_text.h"
#include "ce/unique_fd.h"

namespace installer {

std::string CatalogueProblem(const std::filesystem::path& path, const std::string& readerText) {
  const std::string quoted = "'" + path.string() + "'";
  if (readerText == kCatalogueInvalidText) return quoted + " has no BannerList under MenuRes";
  ce::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return "cannot read " + quoted + ": " + ce::ErrnoText(errno);
  struct stat st{};
  if (fstat(fd.get(), &st) != 0) return "cannot read " + quoted + ": " + ce::ErrnoText(errno);
  if (S_ISDIR(st.st_mode)) return quoted + " is a folder, not a file";
  if (!S_ISREG(st.st_mode)) return quoted + " is not a regular file";
  if (st.st_size == 0) return quoted + " is empty";
  char byte = 0;
  if (read(fd.get(), &byte, 1) < 0) return "cannot read " + quoted + ": " + ce::ErrnoText(errno);
  return quoted + " is not well-formed XML (or its entities expand too far)";
}

std::string CatalogueFailureText(const std::filesystem::path& path, const std::string& readerText) {
  return readerText + "\n" + CatalogueProblem(path, readerText);
}

}  // namespace installer
