#include "control_links.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "rapi/link_io.h"
#include "rapi/older_info.h"
#include "rapi/password_code.h"
#include "password_file.h"

namespace rapi::link {
namespace {

using Device = std::shared_ptr<LinkedDevice>;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// A cable pulled without a word leaves no end of stream: the kernel's keepalive finds it.
void WatchForSilentLoss(int fd) {
  int on = 1, idle = 10, interval = 5, count = 3;
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

std::string Describe(const LinkedDevice& d) {
  const DeviceFacts& f = d.facts;
  std::string text = "\"" + f.name + "\" (" + (f.guid ? FormatGuid(*f.guid) + ", " : "") + f.model +
                     ", OS " + std::to_string(f.osMajor) + "." + std::to_string(f.osMinor) + ", " +
                     DialectName(f.dialect()) + ") at " + AddressText(f.address) +
                     (f.link.empty() ? "" : " on " + f.link);
  return text;
}

// Requests 0 and 6 answered until request 4 brings the information.
bool ReadWm5Info(int fd, uint32_t request, ce::IoLimit limit, DeviceInfo* info, std::string* why) {
  for (int asked = 0;; ++asked) {
    if (asked == kMaxRequestsBeforeInfo) {
      *why = "asked " + std::to_string(asked) + " times without giving its information";
      return false;
    }
    ce::IoResult r;
    if (request == kRequestHello) {
      r = WriteU32s(fd, {kHelloAnswer}, limit);
    } else if (request == kRequestVersions) {
      r = WriteU32s(fd, {kVersionsAnswer[0], kVersionsAnswer[1], kVersionsAnswer[2], kVersionsAnswer[3]}, limit);
    } else if (request == kRequestInfo) {
      uint32_t length = 0;
      if (!(r = ReadU32(fd, &length, limit)).done()) {
        *why = "device information: " + IoText(r);
        return false;
      }
      if (length > kMaxDeviceInfoBytes) {
        *why = "device information of " + std::to_string(length) + " bytes (at most " +
               std::to_string(kMaxDeviceInfoBytes) + ")";
        return false;
      }
      std::vector<uint8_t> bytes(length);
      if (!(r = ce::ReadExact(fd, bytes, limit)).done()) {
        *why = "device information: " + std::to_string(r.count) + " of " + std::to_string(length) +
               " bytes, then " + IoText(r);
        return false;
      }
      return DecodeDeviceInfo(bytes, info, why);
    } else {
      *why = "unknown request " + Hex(request);
      return false;
    }
    if (!r.done() || !(r = ReadU32(fd, &request, limit)).done()) {
      *why = "handshake: " + IoText(r);
      return false;
    }
  }
}

// Sends the user's password and reads the device's u16 verdict. False (the device stays
// locked, *why saying why) when there is no usable password or the device refused it.
bool GivePassword(LinkContext& context, LinkedDevice& device, uint32_t key, std::string* why) {
  std::string password;
  if (context.options.passwordFile.empty()) {
    *why = "it asks for a password and no --password-file was given";
    return false;
  }
  if (!ReadPasswordFile(context.options.passwordFile, &password, why)) return false;
  std::vector<uint8_t> encoded = EncodePassword(password, key);
  ce::IoLimit limit = ce::IoLimit::Within(context.options.handshakeTimeout);
  ce::IoResult r;
  {
    ce::MutexLock lock(device.writeMutex);
    r = ce::WriteAll(device.control.get(), encoded, limit);
  }
  uint16_t verdict = 0;
  if (!r.done() || !(r = ReadU16(device.control.get(), &verdict, limit)).done()) {
    *why = "password: " + IoText(r);
    return false;
  }
  if (verdict == 0) {
    *why = "the device refused the password";
    return false;
  }
  ce::MutexLock lock(device.mutex);
  device.password = std::move(password);
  device.passwordKey = key;
  device.passwordNeeded = true;
  return true;
}

// The user unlocks the device on its own screen; the wait lasts the unlock timeout.
bool AwaitUnlockOnDevice(LinkContext& context, LinkedDevice& device, std::string* why) {
  const int fd = device.control.get();
  ce::IoLimit limit = ce::IoLimit::Within(context.options.handshakeTimeout);
  ce::IoResult r;
  {
    ce::MutexLock lock(device.writeMutex);
    r = WriteU32s(fd, {kUnlockAsk}, limit);
  }
  if (!r.done()) {
    *why = "unlock: " + IoText(r);
    return false;
  }
  WaitOutcome waited = WaitReadable(context, fd, ce::Deadline::After(context.options.unlockTimeout));
  if (waited != WaitOutcome::kReady) {
    *why = waited == WaitOutcome::kTimedOut ? "not unlocked in time" : "the manager stops";
    return false;
  }
  uint32_t answer = 0;
  if (!(r = ReadU32(fd, &answer, limit)).done()) {
    *why = "unlock: " + IoText(r);
    return false;
  }
  if (answer != kUnlockDone) {
    *why = "answered " + Hex(answer) + " to the unlock";
    return false;
  }
  ce::MutexLock lock(device.writeMutex);
  if (!(r = WriteU32s(fd, {kUnlockConfirm, kUnlockTrailer}, limit)).done()) {
    *why = "unlock: " + IoText(r);
    return false;
  }
  return true;
}

// Until the device goes: whatever it sends is read and let go; only its end matters.
std::string KeepUntilGone(LinkContext& context, LinkedDevice& device) {
  uint8_t scratch[512];
  for (;;) {
    if (WaitReadable(context, device.control.get(), ce::Deadline::Never()) != WaitOutcome::kReady) {
      return "the manager stops";
    }
    ssize_t n = ce::RetryOnInterrupt([&] { return recv(device.control.get(), scratch, sizeof scratch, 0); });
    if (n == 0) return "it closed its connection";
    if (n < 0) return "its connection failed: " + IoText({ce::IoStatus::kError, 0, errno});
  }
}

// Every ping interval a ping; three unanswered drop the device.
std::string PingUntilGone(LinkContext& context, LinkedDevice& device) {
  const int fd = device.control.get();
  const auto interval = context.options.pingInterval;
  int unanswered = 0;
  ce::Deadline tick = ce::Deadline::After(interval);
  for (;;) {
    WaitOutcome waited = WaitReadable(context, fd, tick);
    if (waited == WaitOutcome::kStopped) return "the manager stops";
    if (waited == WaitOutcome::kReady) {
      uint32_t value = 0;
      ce::IoResult r = ReadU32(fd, &value, ce::IoLimit::Within(interval));
      if (r.status == ce::IoStatus::kClosed) return "it closed its connection";
      if (!r.done()) return "its connection failed: " + IoText(r);
      if (value == kOlderPing) unanswered = 0;
      continue;
    }
    if (unanswered == kOlderMissedPingsDrop) {
      return "it did not answer " + std::to_string(kOlderMissedPingsDrop) + " pings";
    }
    ce::IoResult r = WriteU32s(fd, {kOlderPing}, ce::IoLimit::Within(interval));
    if (!r.done()) return "a ping failed: " + IoText(r);
    ++unanswered;
    tick = ce::Deadline::After(interval);
  }
}

Device NewDevice(LinkContext& context, ce::UniqueFd fd, const sockaddr_in& peer, const std::string& link,
                 DeviceFacts facts) {
  auto device = std::make_shared<LinkedDevice>();
  device->serial = ++context.serials;
  facts.address = peer;
  facts.link = link;
  facts.since = std::chrono::system_clock::now();
  facts.name = PrintableText(std::move(facts.name));
  facts.model = PrintableText(std::move(facts.model));
  facts.platform = PrintableText(std::move(facts.platform));
  device->facts = std::move(facts);
  device->control = std::move(fd);
  return device;
}

// From the device's arrival in the table (unless it is there already) to its leaving.
void Hold(LinkContext& context, const Device& device, bool ping, bool listed) {
  if (!listed) context.table.Add(device);
  context.table.Changed();
  context.log.Line("device " + Describe(*device) + " came, " + StateText(*device));
  std::string gone = ping && device->State() == DeviceState::kConnected ? PingUntilGone(context, *device)
                                                                        : KeepUntilGone(context, *device);
  device->Ending(gone);
  shutdown(device->control.get(), SHUT_RDWR);
  // Told before it leaves the table: whoever sees it gone finds the reason in the log.
  context.log.Line("device " + Describe(*device) + " left: " + gone);
  context.table.Remove(device);
}

void RunWm5Control(LinkContext& context, ce::UniqueFd fd, const sockaddr_in& peer, const std::string& link,
                   uint32_t first, ce::IoLimit limit) {
  DeviceInfo info;
  std::string why;
  if (!ReadWm5Info(fd.get(), first, limit, &info, &why)) {
    context.log.Line("turned away the device at " + AddressText(peer) + ": " + why);
    return;
  }
  DeviceFacts facts;
  facts.style = LinkStyle::kWm5;
  facts.guid = info.guid;
  facts.name = info.name;
  facts.model = info.model;
  for (const std::string& p : info.platforms) facts.platform += (facts.platform.empty() ? "" : ", ") + p;
  facts.osMajor = info.osMajor;
  facts.osMinor = info.osMinor;
  Device device = NewDevice(context, std::move(fd), peer, link, std::move(facts));
  WatchForSilentLoss(device->control.get());

  bool listed = false;
  if (info.passwordKey == kKeyUnlockOnDevice) {
    // Listed while it waits, so that the user can be told to unlock it.
    device->Set(DeviceState::kWaitingForUnlock);
    context.table.Add(device);
    listed = true;
    context.log.Line("device " + Describe(*device) + " waits to be unlocked on its screen");
    if (!AwaitUnlockOnDevice(context, *device, &why)) {
      shutdown(device->control.get(), SHUT_RDWR);
      context.log.Line("device " + Describe(*device) + " dropped: " + why);
      context.table.Remove(device);
      return;
    }
    device->Set(DeviceState::kConnected);
  } else if (info.passwordKey != kKeyNone && !GivePassword(context, *device, info.passwordKey, &why)) {
    device->Set(DeviceState::kLocked, why);
  }
  Hold(context, device, false, listed);
}

}  // namespace

void RunControlPortConnection(LinkContext& context, ce::UniqueFd fd, const sockaddr_in& peer,
                              const std::string& link) {
  LiveGuard live(context.live, fd.get());
  if (!live.added()) return;
  ce::IoLimit limit = ce::IoLimit::Within(context.options.handshakeTimeout);
  uint32_t first = 0;
  ce::IoResult r = ReadU32(fd.get(), &first, limit);
  if (!r.done()) {
    context.log.Line("closed a connection from " + AddressText(peer) + " that said nothing: " + IoText(r));
    return;
  }
  if (context.pending.Fulfill(peer.sin_addr, first, fd)) {
    live.Release();
    return;
  }
  if (first != kRequestHello && first != kRequestVersions && first != kRequestInfo) {
    context.log.Line("closed a connection from " + AddressText(peer) + ": unknown session id " +
                     std::to_string(first));
    return;
  }
  RunWm5Control(context, std::move(fd), peer, link, first, limit);
}

void RunOlderControl(LinkContext& context, ce::UniqueFd fd, const sockaddr_in& peer, const std::string& link) {
  LiveGuard live(context.live, fd.get());
  if (!live.added()) return;
  ce::IoLimit limit = ce::IoLimit::Within(context.options.handshakeTimeout);
  bool challenged = false;
  uint32_t key = 0;
  OlderInfo info;
  std::string why;
  for (int headers = 0;; ++headers) {
    uint32_t header = 0;
    ce::IoResult r;
    if (headers == kMaxOlderHeadersBeforeInfo) {
      why = std::to_string(headers) + " headers without an information packet";
    } else if (!(r = ReadU32(fd.get(), &header, limit)).done()) {
      why = "handshake: " + IoText(r);
    } else if (header == kOlderEmptyHeader) {
      continue;
    } else if (header < kOlderInfoMin) {
      why = "an information packet of " + std::to_string(header) + " bytes (at least " +
            std::to_string(kOlderInfoMin) + ")";
    } else if (header >= kOlderChallengeMin) {
      challenged = true;
      key = header & 0xff;
      continue;
    } else {
      std::vector<uint8_t> packet(header);
      if (!(r = ce::ReadExact(fd.get(), packet, limit)).done()) why = "information packet: " + IoText(r);
      else if (DecodeOlderInfo(packet, &info, &why)) break;
    }
    context.log.Line("turned away the older device at " + AddressText(peer) + ": " + why);
    return;
  }
  DeviceFacts facts;
  facts.style = LinkStyle::kOlder;
  facts.name = info.name;
  facts.model = info.model;
  facts.platform = info.platform;
  facts.osMajor = info.osMajor;
  facts.osMinor = info.osMinor;
  Device device = NewDevice(context, std::move(fd), peer, link, std::move(facts));
  WatchForSilentLoss(device->control.get());
  if (challenged && !GivePassword(context, *device, key, &why)) device->Set(DeviceState::kLocked, why);
  Hold(context, device, true, false);
}

}  // namespace rapi::link
