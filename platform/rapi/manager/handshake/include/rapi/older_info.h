#pragma once
// The information packet an older device sends on its control connection after a header h
// (kOlderInfoMin <= h < kOlderChallengeMin): h bytes, offsets from the packet's start:
//   4  u8   OS major          5  u8  OS minor        6  u16 build      8  u16 processor
//   16 u32  partner id        20 u32 second partner id
//   24, 28, 32  u32 offsets of the device, platform and model names (UTF-16, zero-terminated)
// Untrusted as the WM5-style record: every offset and name is checked against the packet.
//
// Threads: any; nothing is shared.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rapi::link {

inline constexpr size_t kOlderOsMajorAt = 4;
inline constexpr size_t kOlderOsMinorAt = 5;
inline constexpr size_t kOlderBuildAt = 6;
inline constexpr size_t kOlderProcessorAt = 8;
inline constexpr size_t kOlderPartnerIdAt = 16;
inline constexpr size_t kOlderSecondPartnerIdAt = 20;
inline constexpr size_t kOlderNameOffsetAt = 24;
inline constexpr size_t kOlderPlatformOffsetAt = 28;
inline constexpr size_t kOlderModelOffsetAt = 32;
inline constexpr size_t kOlderNamesAt = 36;  // where a packet we write puts its names
inline constexpr size_t kMaxOlderNameChars = 255;

struct OlderInfo {
  uint8_t osMajor = 0;
  uint8_t osMinor = 0;
  uint16_t build = 0;
  uint16_t processor = 0;
  uint32_t partnerId = 0;
  uint32_t secondPartnerId = 0;
  std::string name;      // UTF-8
  std::string platform;  // UTF-8
  std::string model;     // UTF-8
};

// The packet (without its header). False with *why naming the field when it is malformed.
bool DecodeOlderInfo(std::span<const uint8_t> packet, OlderInfo* info, std::string* why);
// The packet a device sends (without its header); empty when a name is beyond the limits.
std::vector<uint8_t> EncodeOlderInfo(const OlderInfo& info);

}  // namespace rapi::link
