#pragma once
// Reading untrusted bytes front to back: every step says whether the bytes were there, and a
// step that fails moves nothing. Writing is the same in reverse, into a growing buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ce/byte_order.h"

namespace rapi::link {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t left() const { return bytes_.size() - at_; }
  size_t at() const { return at_; }

  bool U32(uint32_t* value) {
    if (left() < 4) return false;
    *value = ce::GetLE32(bytes_.data() + at_);
    at_ += 4;
    return true;
  }
  bool U16(uint16_t* value) {
    if (left() < 2) return false;
    *value = ce::GetLE16(bytes_.data() + at_);
    at_ += 2;
    return true;
  }
  bool Bytes(size_t count, std::span<const uint8_t>* out) {
    if (left() < count) return false;
    *out = bytes_.subspan(at_, count);
    at_ += count;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

class ByteWriter {
 public:
  void U32(uint32_t value) {
    uint8_t b[4];
    ce::PutLE32(b, value);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  void U16(uint16_t value) {
    uint8_t b[2];
    ce::PutLE16(b, value);
    bytes_.insert(bytes_.end(), b, b + 2);
  }
  void U8(uint8_t value) { bytes_.push_back(value); }
  void Bytes(std::span<const uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace rapi::link
