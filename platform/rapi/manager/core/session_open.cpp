/*
 * Turns a device selector into a connected session socket, in one of two ways chosen by the
 * device's link style: asking over the shared control connection and waiting for the device to
 * connect back, or connecting out to the device. OpenSession refuses a device that isn't connected
 * and fixes one deadline that covers every step of the chosen way. A failure while opening gets
 * the device's name put before its text.
 */
#include "session_open.h"

#include "rapi/link_io.h"
#include "rapi/password_code.h"

namespace rapi::link {
namespace {

bool OpenWm5(LinkContext& context, LinkedDevice& device, ce::Deadline deadline, ce::UniqueFd* out,
             std::string* why) {
  // Registered before the request is written, because the device may connect back with the ID as
  // soon as it has read it.
  const uint32_t id = context.pending.Register(device.facts.address.sin_addr);
  ce::IoResult r;
  {
    // Held for the write alone: the three numbers of two sessions must not mix on the shared
    // control connection, while the waits for the device may overlap.
    ce::MutexLock lock(device.writeMutex);
    r = WriteU32s(device.control.get(), {kSessionRequest, kSessionRequestSecond, id}, ce::IoLimit::Until(deadline));
  }
  if (!r.done()) {
    context.pending.Cancel(id);
    *why = "asking the device for a session: " + IoText(r);
    return false;
  }
  *out = context.pending.Await(id, deadline);
  if (!*out) {
    *why = "the device did not open session " + std::to_string(id) + " in time";
    return false;
  }
  return true;
}

bool OpenOlder(LinkContext& context, LinkedDevice& device, ce::Deadline deadline, ce::UniqueFd* out,
               std::string* why) {
  sockaddr_in to = device.facts.address;
  to.sin_port = htons(context.options.olderSessionPort);
  int error = 0;
  ce::UniqueFd fd = ConnectTcp(to, nullptr, deadline, &error, device.facts.link);
  if (!fd) {
    *why = "connecting to the device's session port " + AddressText(to) + ": " +
           IoText({ce::IoStatus::kError, 0, error});
    return false;
  }
  std::string password;
  uint32_t key = 0;
  bool needed = false;
  {
    // Copied under the lock, so that no network wait below holds it.
    ce::MutexLock lock(device.mutex);
    password = device.password;
    key = device.passwordKey;
    needed = device.passwordNeeded;
  }
  if (needed) {
    ce::IoLimit limit = ce::IoLimit::Until(deadline);
    ce::IoResult r = ce::WriteAll(fd.get(), EncodePassword(password, key), limit);
    uint8_t verdict = 0;
    if (r.done()) r = ce::ReadExact(fd.get(), std::span<uint8_t>(&verdict, 1), limit);
    if (!r.done()) {
      *why = "the session's password: " + IoText(r);
      return false;
    }
    if (verdict == 0) {
      *why = "the device refused the password for the session";
      return false;
    }
  }
  *out = std::move(fd);
  return true;
}

}  // namespace

bool OpenSession(LinkContext& context, const std::string& selector, OpenedSession* session,
                 std::string* why) {
  std::shared_ptr<LinkedDevice> device = context.table.Select(selector, why);
  if (!device) return false;
  if (device->State() != DeviceState::kConnected) {
    *why = "device \"" + device->facts.name + "\": " + StateText(*device);
    return false;
  }
  // A point in time, not a span per step: what connecting uses up is gone for the password and its
  // answer.
  ce::Deadline deadline = ce::Deadline::After(context.options.sessionTimeout);
  bool opened = device->facts.style == LinkStyle::kWm5 ? OpenWm5(context, *device, deadline, &session->socket, why)
                                                       : OpenOlder(context, *device, deadline, &session->socket, why);
  if (!opened) {
    *why = "device \"" + device->facts.name + "\": " + *why;
    return false;
  }
  // Moved only after success, so a failed open leaves session->device as it was; the session then
  // shares ownership of the device.
  session->device = std::move(device);
  return true;
}

}  // namespace rapi::link
