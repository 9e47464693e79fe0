#pragma once
// Byte layouts of the exchange wire: frames, numbers and the directory entry record.
// Every number is packed byte by byte; no struct is ever laid over wire bytes.

#include <cstddef>
#include <cstdint>

#include "ce/byte_order.h"
#include "qdx_ce.h"

namespace qdx {

using ce::GetBE32;
using ce::GetLE32;
using ce::PutBE32;
using ce::PutLE32;

// 32-bit byte-order swap between the terminal's little-endian words and the wire.
constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Frame: a big-endian payload length, then the payload.
constexpr size_t kFrameHeaderSize = 4;
constexpr uint32_t kMaxFrameLength = 0x200000;  // also the largest data block of one request

// Message buffers, made once when the library is loaded.
constexpr size_t kClientBufferSize = 1024 * 1024 + 1500;  // 1,050,076
constexpr size_t kServerBufferSize = 1024 * 1024 + 1000;  // 1,049,576

// No handle (a failed open or search).
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;

// The largest file a 32-bit length carries ("LengthFile", whole-file transfers). A larger file
// is refused, never cut to its low 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;
// A size for the FindRecord's field: all ones for a file larger than the field holds.
constexpr uint32_t RecordedSize(uint64_t size) {
  return size > kMaxFileSize ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// FindRecord: the 252-byte directory entry of "FindFirstFile" / "FindNextFile" answers.
namespace find_record {
constexpr size_t kName = QDX_FIND_NAME_OFFSET;  // ANSI, zero-terminated, rest zero
constexpr size_t kNameSize = QDX_FIND_NAME_SIZE;
constexpr size_t kAttributes = QDX_FIND_ATTRIBUTES_OFFSET;  // little-endian (the one exception)
constexpr size_t kSize = QDX_FIND_SIZE_OFFSET;  // the size, big-endian (RecordedSize)
constexpr size_t kReserved = 248;               // zero
constexpr size_t kRecordSize = QDX_FIND_RECORD_SIZE;
static_assert(kReserved == kSize + 4 && kRecordSize == kReserved + 4);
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
