#pragma once
// The link between librapi and ce-terminal: one request frame, then one answer frame.
//
//   frame    = length:u32 (bytes after this field), body
//   request  = op:u8, fields of the op
//   answer   = result:i32, lastError:u32, fields of the op
//   string   = count:u16 (UTF-16 code units), units:u16 * count   (no terminator)
//   blob     = length:u32, bytes
//
// All numbers little-endian, written and read byte by byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "ce/byte_order.h"

namespace rapi::wire {

inline constexpr size_t kLengthSize = 4;
inline constexpr size_t kAnswerHeaderSize = 4 + 4;  // result, lastError
inline constexpr size_t kMaxBlob = 64 * 1024;       // larger writes are split by the library
inline constexpr size_t kMaxFrame = kMaxBlob + 4096;

enum class Op : uint8_t {
  Hello = 1,              // -> result 0 when the terminal accepts the connection
  GetSystemMetrics = 2,   // index:u32 -> result = metric
  CreateFile = 3,         // path, access:u32, share:u32, creation:u32, flags:u32 -> result = handle
  WriteFile = 4,          // handle:u32, blob -> result BOOL, written:u32
  CloseHandle = 5,        // handle:u32 -> result BOOL
  DeleteFile = 6,         // path -> result BOOL
  CreateDirectory = 7,    // path -> result BOOL
  RegOpenKey = 8,         // key:u32, subKey -> result error code, key:u32
  RegCreateKey = 9,       // key:u32, subKey, class -> result error code, key:u32, disposition:u32
  RegSetValue = 10,       // key:u32, name, type:u32, blob -> result error code
  RegCloseKey = 11,       // key:u32 -> result error code
  CreateShortcut = 12,    // shortcut path, target path -> result BOOL
  CreateProcess = 13,     // application path, command line -> result BOOL, hProcess, hThread, pid, tid
};

using ce::GetLE32;
using ce::PutLE32;

// Appends to a caller-owned buffer; `ok()` turns false once anything did not fit.
class Writer {
 public:
  explicit Writer(std::span<uint8_t> buffer) : buffer_(buffer) {}
  void U8(uint8_t v) {
    if (Room(1)) buffer_[used_++] = v;
  }
  void U32(uint32_t v) {
    if (Room(4)) {
      PutLE32(&buffer_[used_], v);
      used_ += 4;
    }
  }
  void String(std::u16string_view s) {
    if (s.size() > 0xFFFF) {
      ok_ = false;
      return;
    }
    if (!Room(2 + 2 * s.size())) return;
    buffer_[used_++] = static_cast<uint8_t>(s.size());
    buffer_[used_++] = static_cast<uint8_t>(s.size() >> 8);
    for (char16_t c : s) {
      buffer_[used_++] = static_cast<uint8_t>(c);
      buffer_[used_++] = static_cast<uint8_t>(c >> 8);
    }
  }
  void Blob(const void* data, size_t size) {
    if (size > kMaxBlob || !Room(4 + size)) {
      ok_ = false;
      return;
    }
    U32(static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(&buffer_[used_], data, size);
    used_ += size;
  }
  bool ok() const { return ok_; }
  size_t used() const { return used_; }

 private:
  bool Room(size_t n) {
    if (!ok_ || buffer_.size() - used_ < n) ok_ = false;
    return ok_;
  }
  std::span<uint8_t> buffer_;
  size_t used_ = 0;
  bool ok_ = true;
};

// Reads from a received body; `ok()` turns false on the first field that runs past the end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> body) : body_(body) {}
  uint8_t U8() { return Have(1) ? body_[pos_++] : 0; }
  uint32_t U32() {
    if (!Have(4)) return 0;
    uint32_t v = GetLE32(&body_[pos_]);
    pos_ += 4;
    return v;
  }
  std::u16string String() {
    if (!Have(2)) return {};
    size_t count = body_[pos_] | size_t{body_[pos_ + 1]} << 8;
    pos_ += 2;
    if (!Have(2 * count)) return {};
    std::u16string s(count, u'\0');
    for (size_t i = 0; i < count; ++i, pos_ += 2)
      s[i] = static_cast<char16_t>(body_[pos_] | body_[pos_ + 1] << 8);
    return s;
  }
  std::span<const uint8_t> Blob() {
    uint32_t size = U32();
    if (!Have(size)) return {};
    auto blob = body_.subspan(pos_, size);
    pos_ += size;
    return blob;
  }
  bool ok() const { return ok_; }

 private:
  bool Have(size_t n) {
    if (!ok_ || body_.size() - pos_ < n) ok_ = false;
    return ok_;
  }
  std::span<const uint8_t> body_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace rapi::wire
