#pragma once
// Byte layouts of the two records exchanged with SCNAPI32, and little-endian field access.
// Records are plain byte arrays; no struct is ever cast onto them.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ce/byte_order.h"

namespace scan {

// Decoder list record (SCAN_Get/SetEnabledDecoders, SCAN_GetSupportedDecoders).
constexpr size_t kListRecordSize = 140;
constexpr size_t kListAllocatedOffset = 0;  // always 140
constexpr size_t kListUsedOffset = 4;       // 8 before every get call
constexpr size_t kListCountOffset = 8;      // number of identifiers that follow
constexpr size_t kListIdsOffset = 12;       // identifiers, one byte each
constexpr size_t kListCapacity = 128;

// Decoder parameter record (SCAN_Get/SetDecoderParams).
constexpr size_t kParamsRecordSize = 100;
constexpr size_t kParamsAllocatedOffset = 0;  // always 100
constexpr size_t kParamsUsedOffset = 4;       // 8 before every call
constexpr size_t kParamsReservedOffset = 8;   // the scanner's own; callers leave it alone
constexpr size_t kParamsMinLengthOffset = 12;
constexpr size_t kParamsMaxLengthOffset = 16;
constexpr size_t kParamsWordsOffset = 20;     // decoder-specific 32-bit words w0, w1, ...
constexpr size_t kParamsWordCount = 20;

constexpr uint32_t kHeaderUsedSize = 8;

using ListRecord = std::array<uint8_t, kListRecordSize>;
using ParamsRecord = std::array<uint8_t, kParamsRecordSize>;

// Every field is a little-endian 32-bit word.
inline uint32_t GetU32(const uint8_t* p) { return ce::GetLE32(p); }
inline void PutU32(uint8_t* p, uint32_t v) { ce::PutLE32(p, v); }

inline constexpr size_t ParamsWordOffset(size_t word) { return kParamsWordsOffset + 4 * word; }

}  // namespace scan
