/*
 * Picks the state file's path from the environment and keeps other programs off that file with an
 * advisory lock. ResolveStatePath makes folders only for the default location; a path chosen
 * through SCNAPI32_STATE is taken as it stands. Acquire then locks a file beside it, so the folder
 * must exist by that time.
 */
#include "state_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "scnapi32.h"

namespace scan {
namespace {

constexpr const char* kSuiteFolder = "orvel";
constexpr const char* kStateFileName = "scanner.state";

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // Only an absolute HOME is used; otherwise the user database is asked.
  if (home != nullptr && home[0] == '/') return home;
  const passwd* user = getpwuid(getuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// mkdir -p, each new folder private to the user as the base folder's convention asks.
bool MakeFolders(const std::string& path, std::string* error) {
  // The search starts at 1 to skip the leading slash: "/a/b" makes "/a", then "/a/b".
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = part + ": cannot be made: " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

bool ResolveStatePath(std::string* path, std::string* error) {
  if (const char* chosen = std::getenv("SCNAPI32_STATE")) {
    *path = chosen;
    return true;
  }
  // A relative XDG_STATE_HOME is invalid and ignored, as the base folder convention says.
  const char* xdg = std::getenv("XDG_STATE_HOME");
  std::string base = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : std::string();
  if (base.empty()) {
    std::string home = HomeFolder();
    if (home.empty()) {
      *error = "no home folder for the state file; set SCNAPI32_STATE or XDG_STATE_HOME";
      return false;
    }
    base = home + "/.local/state";
  }
  std::string folder = base + "/" + kSuiteFolder;
  if (!MakeFolders(folder, error)) return false;
  *path = folder + "/" + kStateFileName;
  return true;
}

int32_t StateFileLock::Acquire(const std::string& statePath, std::string* error) {
  Release();
  std::string lockPath = statePath + ".lock";
  ce::UniqueFd fd(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) {
    *error = lockPath + ": cannot be made: " + std::strerror(errno);
    return SCAN_ERROR_WRITE_FAULT;
  }
  // LOCK_NB answers at once instead of waiting for the holder to close.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Saved first, as building the message could change errno.
    int why = errno;
    if (why == EWOULDBLOCK) {
      *error = statePath + ": the scanner is open in another program";
      return SCAN_ERROR_BUSY;
    }
    *error = lockPath + ": cannot be locked: " + std::strerror(why);
    return SCAN_ERROR_WRITE_FAULT;
  }
  // Only a locked descriptor is kept; on the failure paths the local one closes itself.
  fd_ = std::move(fd);
  return 0;
}

void StateFileLock::Release() { fd_.reset(); }

}  // namespace scan
