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
  if (text.size() >= sizeof address->sun_path) {
    *error = ENAMETOOLONG;
    return false;
  }
  std::memcpy(address->sun_path, text.data(), text.size());
  return true;
}

// True while the device's maker holds the presence lock.
bool IsAlive(const std::filesystem::path& folder) {
  // Closing the probe also drops the lock if the probe took it.
  UniqueFd fd(open((folder / kPresenceFile).c_str(), O_RDONLY | O_CLOEXEC));
  return fd && flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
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
  std::error_code failure;
  std::filesystem::path medium = InfraredMediumFolder();
  if (!std::filesystem::exists(medium, failure)) return true;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(medium, failure), end; !failure && it != end;
       it.increment(failure)) {
    InfraredDeviceId id;
    std::string name = it->path().filename().string();
    if (ParseInfraredDeviceName(name, &id) && IsAlive(it->path())) names.push_back(name);
  }
  if (failure) {
    *error = failure.value();
    return false;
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

InfraredDevice::InfraredDevice(const InfraredDeviceId& id, std::filesystem::path folder,
                               UniqueFd presence)
    : id_(id), folder_(std::move(folder)), presence_(std::move(presence)) {}

std::unique_ptr<InfraredDevice> InfraredDevice::ComeIntoRange(const InfraredDeviceId& id,
                                                              int* error) {
  std::error_code failure;
  std::filesystem::path folder = InfraredMediumFolder() / InfraredDeviceName(id);
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = failure.value();
    return nullptr;
  }
  UniqueFd presence(open((folder / kPresenceFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!presence) {
    *error = errno;
    return nullptr;
  }
  if (flock(presence.get(), LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? EADDRINUSE : errno;
    return nullptr;
  }
  // A folder left by a device whose process died: its old services go.
  for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
    if (entry.path().filename() != kPresenceFile) std::filesystem::remove(entry.path(), failure);
  }
  return std::unique_ptr<InfraredDevice>(new InfraredDevice(id, folder, std::move(presence)));
}

InfraredDevice::~InfraredDevice() {
  listeners_.clear();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  // The presence lock goes last (with the members): the folder is gone by then.
}

int InfraredDevice::Offer(const std::string& service, int* error) {
  if (service.empty() || service.size() > kServiceNameMax || service.find('/') != std::string::npos ||
      service == kPresenceFile) {
    *error = EINVAL;
    return -1;
  }
  sockaddr_un address;
  if (!SocketPath(folder_ / service, &address, error)) return -1;
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    *error = errno;
    return -1;
  }
  unlink(address.sun_path);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 4) != 0) {
    *error = errno;
    return -1;
  }
  return listeners_.emplace_back(std::move(fd)).get();
}

}  // namespace ce
