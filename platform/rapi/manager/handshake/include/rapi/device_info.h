#pragma once
// The device information a WM5-style device sends after request 4 (u32 LEN, then LEN bytes),
// in this order:
//   GUID                 16 bytes
//   OS major, OS minor   u32 each
//   device name          u32 count of UTF-16 characters without the terminator, the
//                        characters, a UTF-16 zero
//   version, processor type, unknown, current partner id, id      u32 each
//   platform name        u32 byte length including its zero, 8-bit text (a list of
//                        zero-separated strings)
//   model name           u32 byte length including its zero, 8-bit text, one extra byte
//   components           u32 count (at most 6), count x 8 bytes
//   password key         u32 (handshake_layout.h: none, unlock on the device, or a key)
//   extra (optional)     u32 SIZE, SIZE bytes
// The device is not trusted: every count is checked against what is left and against the
// limits below, and a device whose fields lie is refused with the field named.
//
// Threads: any; nothing is shared.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rapi::link {

inline constexpr size_t kGuidBytes = 16;
inline constexpr size_t kComponentBytes = 8;
inline constexpr uint32_t kMaxComponents = 6;
inline constexpr uint32_t kMaxDeviceInfoBytes = 64 * 1024;   // LEN beyond this: refused unread
inline constexpr uint32_t kMaxDeviceNameChars = 255;
inline constexpr uint32_t kMaxInfoTextBytes = 256;            // platform, model: zero included

using Guid = std::array<uint8_t, kGuidBytes>;

struct DeviceInfo {
  Guid guid{};
  uint32_t osMajor = 0;
  uint32_t osMinor = 0;
  std::string name;  // UTF-8
  uint32_t version = 0;
  uint32_t processor = 0;
  uint32_t unknown = 0;
  uint32_t partnerId = 0;
  uint32_t id = 0;
  std::vector<std::string> platforms;  // 8-bit text as sent, without the zeros
  std::string model;                   // 8-bit text as sent
  uint8_t modelExtra = 0;
  std::vector<std::array<uint8_t, kComponentBytes>> components;
  uint32_t passwordKey = 0;
  std::optional<std::vector<uint8_t>> extra;
};

// The information bytes (without LEN). False with *why naming the field when they are not a
// well-formed record within the limits; *info is unspecified then.
bool DecodeDeviceInfo(std::span<const uint8_t> bytes, DeviceInfo* info, std::string* why);

// The bytes a device sends (without LEN). Empty when a field is beyond the limits.
std::vector<uint8_t> EncodeDeviceInfo(const DeviceInfo& info);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the first three groups little-endian as Windows
// writes a GUID; parsed back with or without braces, in either case.
std::string FormatGuid(const Guid& guid);
std::optional<Guid> ParseGuid(std::string_view text);

}  // namespace rapi::link
