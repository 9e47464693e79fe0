#pragma once
// How a device and the PC's link manager meet, before any Remote API call: the ports, the
// WM5-style requests and their answers, the lock cases and the older style's headers. Every
// number is little-endian on the wire.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace rapi::link {

// Who listens where.
inline constexpr uint16_t kControlPort = 990;        // PC: WM5-style control and sessions
inline constexpr uint16_t kOlderControlPort = 5679;  // PC: the older control connection
inline constexpr uint16_t kTriggerPort = 5679;       // device, UDP: "connect to me now"
inline constexpr uint8_t kTriggerByte = 0x7f;
inline constexpr uint16_t kOlderSessionPort = 990;   // device: one session per connection

// WM5-style: the device asks (u32), the PC answers.
inline constexpr uint32_t kRequestHello = 0;
inline constexpr uint32_t kHelloAnswer = 3;
inline constexpr uint32_t kRequestVersions = 6;
inline constexpr std::array<uint32_t, 4> kVersionsAnswer = {7, 8, 4, 5};  // meaning unknown
inline constexpr uint32_t kRequestInfo = 4;  // then u32 LEN and LEN bytes of device information
// A device that asks more than this before giving its information is turned away.
inline constexpr int kMaxRequestsBeforeInfo = 16;

// The device information's password key.
inline constexpr uint32_t kKeyNone = 0;
inline constexpr uint32_t kKeyUnlockOnDevice = 0xFFFFFFFF;
// Unlock on the device: PC u32 kUnlockAsk; device u32 kUnlockDone once the user unlocked it;
// PC u32 kUnlockConfirm then u32 kUnlockTrailer (without it sessions misbehave soon after).
inline constexpr uint32_t kUnlockAsk = 8;
inline constexpr uint32_t kUnlockDone = 0;
inline constexpr uint32_t kUnlockConfirm = 0;
inline constexpr uint32_t kUnlockTrailer = 0x0c;
// Any other key: PC u16 LENGTH and the encoded password (password_code.h); device u16,
// non-zero = accepted.

// A session: the PC writes these three u32 on the control connection; the device opens a new
// connection to the control port and first sends u32 ID.
inline constexpr uint32_t kSessionRequest = 5;
inline constexpr uint32_t kSessionRequestSecond = 4;
inline constexpr uint32_t kFirstSessionId = 1;

// The older style: the device sends u32 headers.
inline constexpr uint32_t kOlderEmptyHeader = 0;
inline constexpr uint32_t kOlderInfoMin = 0x24;       // an information packet of h bytes
inline constexpr uint32_t kOlderChallengeMin = 512;   // a password challenge, key = h & 0xff
inline constexpr uint32_t kOlderPing = 0x12345678;    // PC to device, echoed
inline constexpr std::chrono::seconds kOlderPingInterval{5};
inline constexpr int kOlderMissedPingsDrop = 3;
inline constexpr int kMaxOlderHeadersBeforeInfo = 16;
// Each older session connection with a password first carries u16 LENGTH + the encoded
// password, answered by one byte (non-zero = accepted).

// RAPI2 when OS major > 4 and OS minor > 0 (WM5 = 5.1, WM6 = 5.2); RAPI1 otherwise.
enum class Dialect { kRapi1, kRapi2 };
inline Dialect DialectFor(uint32_t osMajor, uint32_t osMinor) {
  return osMajor > 4 && osMinor > 0 ? Dialect::kRapi2 : Dialect::kRapi1;
}
inline const char* DialectName(Dialect d) { return d == Dialect::kRapi2 ? "RAPI2" : "RAPI1"; }

}  // namespace rapi::link
