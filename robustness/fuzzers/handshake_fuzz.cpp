// The link manager's handshake decoders fed what a device might send: the first input byte
// picks the WM5-style device information, the older information packet or an encoded
// password; the rest is the record. A record that decodes must encode back to one that
// decodes the same: a decoder that accepted more than the layout holds would show here.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "rapi/device_info.h"
#include "rapi/older_info.h"
#include "rapi/password_code.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

void DeviceInformation(std::span<const uint8_t> bytes) {
  rapi::link::DeviceInfo info;
  std::string why;
  if (!rapi::link::DecodeDeviceInfo(bytes, &info, &why)) {
    Require(!why.empty());
    return;
  }
  rapi::link::DeviceInfo again;
  Require(rapi::link::DecodeDeviceInfo(rapi::link::EncodeDeviceInfo(info), &again, &why));
  Require(again.name == info.name && again.guid == info.guid && again.platforms == info.platforms &&
          again.model == info.model && again.components == info.components && again.extra == info.extra &&
          again.passwordKey == info.passwordKey);
}

void OlderPacket(std::span<const uint8_t> bytes) {
  rapi::link::OlderInfo info;
  std::string why;
  if (!rapi::link::DecodeOlderInfo(bytes, &info, &why)) {
    Require(!why.empty());
    return;
  }
  rapi::link::OlderInfo again;
  std::vector<uint8_t> encoded = rapi::link::EncodeOlderInfo(info);
  if (encoded.empty()) return;  // names that fit the packet read may not fit one we write
  Require(rapi::link::DecodeOlderInfo(encoded, &again, &why));
  Require(again.name == info.name && again.platform == info.platform && again.model == info.model);
}

void Password(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const uint8_t key = bytes[0];
  std::optional<std::string> password = rapi::link::DecodePassword(bytes.subspan(1), key);
  if (!password) return;
  std::vector<uint8_t> encoded = rapi::link::EncodePassword(*password, key);
  if (encoded.empty()) return;  // longer than we would send
  Require(rapi::link::DecodePassword(std::span<const uint8_t>(encoded).subspan(2), key) == password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::span<const uint8_t> record(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: DeviceInformation(record); break;
    case 1: OlderPacket(record); break;
    case 2: Password(record); break;
  }
  return 0;
}
