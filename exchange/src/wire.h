#pragma once
// Byte layouts of the exchange wire: frames, numbers and the directory entry record.
// Every number is packed byte by byte; no struct is ever laid over wire bytes.

#include <cstddef>
#include <cstdint>

namespace qdx {

// 32-bit byte-order swap between the terminal's little-endian words and the wire.
constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t GetLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Frame: a big-endian payload length, then the payload.
constexpr size_t kFrameHeaderSize = 4;
constexpr uint32_t kMaxFrameLength = 0x200000;  // also the largest data block of one request

// Message buffers, made once when the library is loaded.
constexpr size_t kClientBufferSize = 1024 * 1024 + 1500;  // 1,050,076
constexpr size_t kServerBufferSize = 1024 * 1024 + 1000;  // 1,049,576

// No handle (a failed open or search).
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

// FindRecord: the 252-byte directory entry of "FindFirstFile" / "FindNextFile" answers.
namespace find_record {
constexpr size_t kName = 0;         // 240 bytes, ANSI, zero-terminated, rest zero
constexpr size_t kNameSize = 240;
constexpr size_t kAttributes = 240; // FindAttributes, little-endian (the one exception)
constexpr size_t kSize = 244;       // low 32 bits of the size, big-endian
constexpr size_t kReserved = 248;   // zero
constexpr size_t kRecordSize = 252;
}  // namespace find_record

// FindAttributes bit values.
namespace find_attribute {
constexpr uint32_t kNormal = 1;
constexpr uint32_t kReadOnly = 2;
constexpr uint32_t kDirectory = 4;
constexpr uint32_t kHidden = 8;
constexpr uint32_t kArchive = 16;
constexpr uint32_t kSystem = 32;
}  // namespace find_attribute

}  // namespace qdx
