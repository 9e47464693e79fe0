// Each claimed title is a listening socket in Linux's abstract namespace: no file is left
// behind, and the name disappears when the holder exits.

#include "ce/window_title.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ce {
namespace {

uint64_t Fnv1a(std::string_view text, uint64_t hash = 1469598103934665603ull) {
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

sockaddr_un AddressFor(std::string_view title, socklen_t* length) {
  const char* root = std::getenv("CE_ROOT");
  std::error_code ignored;
  std::string rootPath = root != nullptr && *root != '\0'
                             ? std::filesystem::weakly_canonical(root, ignored).string()
                             : std::string("/");
  uint64_t hash = Fnv1a(title, Fnv1a(std::string_view(rootPath.c_str(), rootPath.size() + 1)));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays 0: the abstract namespace.
  int written = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                              "orvel-window-%u-%016llx", getuid(),
                              static_cast<unsigned long long>(hash));
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(written));
  return address;
}

}  // namespace

bool FindTopLevelWindow(std::string_view title) {
  socklen_t length = 0;
  sockaddr_un address = AddressFor(title, &length);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  int r = connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
  // A holder whose backlog is full still exists: that is EAGAIN.
  return r == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

WindowTitleClaim::WindowTitleClaim(std::string_view title) {
  socklen_t length = 0;
  sockaddr_un address = AddressFor(title, &length);
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd || bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      listen(fd.get(), 4) != 0) {
    return;
  }
  fd_ = std::move(fd);
}

}  // namespace ce
