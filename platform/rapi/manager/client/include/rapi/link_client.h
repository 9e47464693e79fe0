#pragma once
// A program's side of the link manager's requests (request_protocol.h): the devices it holds,
// and a session on one of them as a connected socket.
//
// Threads: any; the calls keep no state. Each call is bounded by its deadline, and ends at once
// (false, "cancelled") when `cancelFd`, if given, becomes readable.

#include <sys/types.h>

#include <string>
#include <vector>

#include "ce/deadline.h"
#include "ce/unique_fd.h"

namespace rapi::link {

// $XDG_RUNTIME_DIR/orvel-rapi-link; empty when XDG_RUNTIME_DIR is unset or empty.
std::string DefaultManagerSocket();

struct ListedDevice {
  std::string name, model, platform, os, dialect, address, since, guid, state;
};

struct ClientSession {
  ce::UniqueFd socket;
  // The request's connection, kept as long as `socket`: the manager tells on it why the device
  // left (SessionEnded) and closes the session when it is closed.
  ce::UniqueFd watch;
  std::string dialect, name, guid, address;
};

bool ListDevices(const std::string& socketPath, ce::Deadline deadline, std::vector<ListedDevice>* devices,
                 std::string* why, int cancelFd = -1);
// `selector` empty: the only device connected.
bool OpenDeviceSession(const std::string& socketPath, const std::string& selector, ce::Deadline deadline,
                       ClientSession* session, std::string* why, int cancelFd = -1);

// Why the manager ended the session watched by `watch` ("device \"NAME\" left: ..."), when
// it said so within `wait`; empty otherwise.
std::string SessionEnded(int watch, ce::Deadline wait);

// Root telling a manager of a link: {"ADD", interface, pc, device, kind} or {"REMOVE",
// interface}. Root may tell any user's manager; false with *why (the manager's, when it refused).
bool TellLink(const std::string& socketPath, const std::vector<std::string>& fields, ce::Deadline deadline,
              std::string* why);

// The credentials of the process at the other end of a Unix socket; false when unknown.
bool PeerUser(int fd, uid_t* uid);
// Whether that user may talk to us: our own user, or root.
bool TrustedUser(uid_t uid);

}  // namespace rapi::link
