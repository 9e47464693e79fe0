#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <system_error>

#include "ce/infrared_medium.h"

namespace ce {
namespace {

constexpr char kPresenceFile[] = ".present";
constexpr size_t kServiceNameMax = 24;  // the address record's 25 bytes with the zero
constexpr int kRetryMs = 20;            // while a service's queue is full

bool SocketPath(const std::filesystem::path& path, sockaddr_un* address, int* error) {
  std::string text = path.string();
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // Equal length is refused too: the last byte must stay zero to end the path.
  if (text.size() >= sizeof address->sun_path) {
    *error = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address->sun_path, text.data(), text.size());
  return true;
}

// Any local user may make the medium (/tmp/ce-irda) first and plant links in it, so nothing
// here follows a link below the medium: every entry is opened and removed by name relative to
// a descriptor, with O_NOFOLLOW, and never outside the device's own folder.

// Opens a folder named relative to `at` (or AT_FDCWD) without following a link in its last
// component; a link fails with ELOOP (O_DIRECTORY alone would say ENOTDIR).
UniqueFd OpenFolderNoFollow(int at, const char* name) {
  UniqueFd fd(openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int code = errno;
    struct stat st;
    const bool link = code == ENOTDIR && fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    errno = link ? ELOOP : code;
  }
  return fd;
}

// The medium folder; with `create`, made where missing. A medium that is itself a link is
// refused (ELOOP).
UniqueFd OpenMedium(bool create, int* error) {
  const std::filesystem::path medium = InfraredMediumFolder();
  if (create) {
    std::error_code ignored;
    std::filesystem::create_directories(medium.parent_path(), ignored);
    if (mkdir(medium.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = errno;
      return UniqueFd();
    }
  }
  UniqueFd fd = OpenFolderNoFollow(AT_FDCWD, medium.c_str());
  if (!fd) *error = errno;
  return fd;
}

// A device's folder in the medium: a real folder, never a link (ELOOP).
UniqueFd OpenDeviceFolder(int mediumFd, const char* name) { return OpenFolderNoFollow(mediumFd, name); }

// The names in a folder, "." and ".." left out.
std::vector<std::string> NamesIn(int folderFd) {
  std::vector<std::string> names;
  UniqueFd own(fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
  DIR* dir = own ? fdopendir(own.get()) : nullptr;
  if (dir == nullptr) return names;
  (void)own.release();  // the DIR has it now
  rewinddir(dir);
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

// Removes an entry of the folder itself: a link goes as a link, a folder only when empty.
void RemoveEntry(int folderFd, const char* name) {
  if (unlinkat(folderFd, name, 0) != 0 && (errno == EISDIR || errno == EPERM)) {
    unlinkat(folderFd, name, AT_REMOVEDIR);
  }
}

// True while the device's maker holds the presence lock.
bool IsAlive(int mediumFd, const char* name) {
  UniqueFd folder = OpenDeviceFolder(mediumFd, name);
  if (!folder) return false;
  // Not blocking, and only a regular file: a pipe planted as ".present" cannot hold the query.
  UniqueFd fd(openat(folder.get(), kPresenceFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Closing the probe also drops the lock if the probe took it.
  return flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// "/proc/self/fd/N/NAME": a path to NAME inside the folder held as N, for the calls that take
// a path only (bind); it resolves through the descriptor, not through the medium's names.
std::filesystem::path InFolder(int folderFd, const std::string& name) {
  return std::filesystem::path("/proc/self/fd") / std::to_string(folderFd) / name;
}

}  // namespace

std::filesystem::path InfraredMediumFolder() {
  const char* folder = std::getenv("CE_IRDA_DIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp/ce-irda";
}

std::string InfraredDeviceName(const InfraredDeviceId& id) {
  char text[9];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
  return text;
}

// Needs exactly eight hex digits of either case: "0A1B2C3D" gives 0x0A, 0x1B, 0x2C, 0x3D. On a bad
// digit the bytes before it may already be written to *id.
bool ParseInfraredDeviceName(const std::string& name, InfraredDeviceId* id) {
  if (name.size() != 8) return false;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t value = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = name[2 * i + j];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
      if (digit < 0) return false;
      value = static_cast<uint8_t>(value * 16 + digit);
    }
    (*id)[i] = value;
  }
  return true;
}

int CreateInfraredSocket(int* error) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) *error = errno;
  return fd;
}

bool QueryInfraredDevices(int socket, InfraredDeviceId* ids, size_t room, size_t* found,
                          int* error) {
  *found = 0;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    *error = errno;
    return false;
  }
  UniqueFd medium = OpenMedium(/*create=*/false, error);
  if (!medium) return *error == ENOENT;  // no medium: nothing in range
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(medium.get())) {
    InfraredDeviceId id;
    if (ParseInfraredDeviceName(name, &id) && IsAlive(medium.get(), name.c_str())) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (*found == room) break;
    ParseInfraredDeviceName(name, &ids[(*found)++]);
  }
  return true;
}

bool ConnectInfraredSocket(int socket, const InfraredDeviceId& id, const std::string& service,
                           int cancelFd, Deadline deadline, int* error) {
  sockaddr_un address;
  if (!SocketPath(InfraredMediumFolder() / InfraredDeviceName(id) / service, &address, error)) {
    return false;
  }
  int flags = fcntl(socket, F_GETFL);
  fcntl(socket, F_SETFL, flags | O_NONBLOCK);
  for (;;) {
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno != EAGAIN && errno != EINTR) {
      *error = errno;
      fcntl(socket, F_SETFL, flags);
      return false;
    }
    pollfd p{cancelFd, POLLIN, 0};
    const Deadline next = deadline.Sooner(Deadline::After(std::chrono::milliseconds(kRetryMs)));
    const int ready = PollUntil(std::span<pollfd>(&p, cancelFd >= 0 ? 1 : 0), next);
    if (ready != 0 || deadline.Passed()) {
      *error = ready > 0 ? ECANCELED : ready < 0 ? errno : ETIMEDOUT;
      fcntl(socket, F_SETFL, flags);
      return false;
    }
  }
  fcntl(socket, F_SETFL, flags);
  return true;
}

InfraredDevice::InfraredDevice(const InfraredDeviceId& id, UniqueFd medium, UniqueFd folder,
                               UniqueFd presence)
    : id_(id), medium_(std::move(medium)), folder_(std::move(folder)), presence_(std::move(presence)) {}

std::unique_ptr<InfraredDevice> InfraredDevice::ComeIntoRange(const InfraredDeviceId& id,
                                                              int* error) {
  UniqueFd medium = OpenMedium(/*create=*/true, error);
  if (!medium) return nullptr;
  const std::string name = InfraredDeviceName(id);
  if (mkdirat(medium.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = errno;
    return nullptr;
  }
  UniqueFd folder = OpenDeviceFolder(medium.get(), name.c_str());
  if (!folder) {
    *error = errno;
    return nullptr;
  }
  UniqueFd presence(openat(folder.get(), kPresenceFile,
                           O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  struct stat st;
  if (!presence || fstat(presence.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = presence ? EINVAL : errno;
    return nullptr;
  }
  if (flock(presence.get(), LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? EADDRINUSE : errno;
    return nullptr;
  }
  // A folder left by a device whose process died: its old services go.
  for (const std::string& entry : NamesIn(folder.get())) {
    if (entry != kPresenceFile) RemoveEntry(folder.get(), entry.c_str());
  }
  return std::unique_ptr<InfraredDevice>(
      new InfraredDevice(id, std::move(medium), std::move(folder), std::move(presence)));
}

InfraredDevice::~InfraredDevice() {
  listeners_.clear();
  // What lies in the device's own folder goes, then the folder; the presence lock goes last
  // (with the members), when the folder is gone.
  for (const std::string& entry : NamesIn(folder_.get())) RemoveEntry(folder_.get(), entry.c_str());
  unlinkat(medium_.get(), InfraredDeviceName(id_).c_str(), AT_REMOVEDIR);
}

int InfraredDevice::Offer(const std::string& service, int* error) {
  if (service.empty() || service.size() > kServiceNameMax || service.find('/') != std::string::npos ||
      service == kPresenceFile || service == "." || service == "..") {
    *error = EINVAL;
    return -1;
  }
  sockaddr_un address;
  if (!SocketPath(InFolder(folder_.get(), service), &address, error)) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *error = errno;
    return -1;
  }
  unlinkat(folder_.get(), service.c_str(), 0);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 4) != 0) {
    *error = errno;
    return -1;
  }
  return listeners_.emplace_back(std::move(fd)).get();
}

}  // namespace ce
