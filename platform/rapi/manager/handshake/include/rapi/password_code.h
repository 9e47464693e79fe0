#pragma once
// A password on the wire: u16 LENGTH (the bytes that follow), then the password as UTF-16LE
// with its terminator, every byte XOR the key's low byte. The same on the WM5-style control
// connection, the older control connection and each older session connection.
//
// Threads: any; nothing is shared.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rapi::link {

inline constexpr size_t kMaxPasswordChars = 255;

// LENGTH and the encoded bytes; empty when the password is not UTF-8 or longer than the limit.
std::vector<uint8_t> EncodePassword(std::string_view utf8, uint32_t key);
// The encoded bytes (after LENGTH) back to UTF-8; nullopt when they are no terminated UTF-16.
std::optional<std::string> DecodePassword(std::span<const uint8_t> encoded, uint32_t key);

}  // namespace rapi::link
