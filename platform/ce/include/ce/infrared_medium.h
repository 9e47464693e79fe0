#pragma once
// The infrared medium on this machine. Linux has no infrared stack any more, so "being in
// range" is a folder: a device with id 0A0B0C0D is in range while the folder
// <medium>/0A0B0C0D/ exists and the process that made it is alive (it holds a lock on the
// folder's ".present" file). Each service the device offers is a listening Unix socket in that
// folder, named by the service ("QDX Server v1.00"). <medium> is $CE_IRDA_DIR, else
// /tmp/ce-irda.
//
// Any user may make the medium first and plant links in it: no link below the medium folder is
// followed, a medium or device folder that is a link is refused (ELOOP), and a device writes
// and removes only inside its own folder.
//
// The terminal side queries the devices in range and connects a socket to a device's service;
// a peer (a test, qdx-peer) brings a device into range with `InfraredDevice` and takes it away
// by destroying it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ce/deadline.h"
#include "ce/unique_fd.h"

namespace ce {

using InfraredDeviceId = std::array<uint8_t, 4>;

// $CE_IRDA_DIR, else /tmp/ce-irda; read on every call.
std::filesystem::path InfraredMediumFolder();
// "0A0B0C0D": the id's bytes in order, as upper-case hex.
std::string InfraredDeviceName(const InfraredDeviceId& id);
// The inverse; false for a name that is not 8 hex digits.
bool ParseInfraredDeviceName(const std::string& name, InfraredDeviceId* id);

// A stream socket for the medium; -1 with *error set on failure.
int CreateInfraredSocket(int* error);
// Lists up to `room` devices in range, in the order of their names; true with *found (maybe 0)
// unless `socket` is not a socket or the medium cannot be read (*error set). A missing medium
// folder means nothing is in range.
bool QueryInfraredDevices(int socket, InfraredDeviceId* ids, size_t room, size_t* found,
                          int* error);
// Connects `socket` to `service` on device `id`. While the service's queue is full the attempt
// is repeated until `cancelFd` (or -1) becomes readable (ECANCELED) or `deadline` passes
// (ETIMEDOUT). False with *error set on failure.
bool ConnectInfraredSocket(int socket, const InfraredDeviceId& id, const std::string& service,
                           int cancelFd, Deadline deadline, int* error);

// A device in range for as long as the object lives.
class InfraredDevice {
 public:
  // Null with *error set when the folder cannot be made (or is a link), or the id is in range
  // already.
  static std::unique_ptr<InfraredDevice> ComeIntoRange(const InfraredDeviceId& id, int* error);
  ~InfraredDevice();  // leaves range: its services and its folder are removed
  InfraredDevice(const InfraredDevice&) = delete;
  InfraredDevice& operator=(const InfraredDevice&) = delete;

  // Offers `service` (at most 24 characters): the listening socket, owned by the device, from
  // which the caller accepts connections; -1 with *error set on failure.
  int Offer(const std::string& service, int* error);
  const InfraredDeviceId& id() const { return id_; }

 private:
  InfraredDevice(const InfraredDeviceId& id, UniqueFd medium, UniqueFd folder, UniqueFd presence);

  InfraredDeviceId id_;
  UniqueFd medium_;
  UniqueFd folder_;
  UniqueFd presence_;
  std::vector<UniqueFd> listeners_;
};

}  // namespace ce
