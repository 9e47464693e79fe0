#pragma once
// Cursors over a payload. The writer builds a request or an answer in a caller's buffer; the
// reader takes arguments or answer fields out of one. Both check every step against the
// payload's end, never read or write past it, and stay failed after the first miss.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "exchange/wire.h"

namespace qdx {

class MessageWriter {
 public:
  MessageWriter(uint8_t* buffer, size_t capacity) : begin_(buffer), capacity_(capacity) {}

  // Text with its zero byte (a command name, a path, a value).
  MessageWriter& Text(std::string_view text) {
    if (!Room(text.size() + 1)) return *this;
    std::memcpy(begin_ + used_, text.data(), text.size());
    begin_[used_ + text.size()] = 0;
    used_ += text.size() + 1;
    return *this;
  }
  MessageWriter& Number(uint32_t value) {
    if (!Room(4)) return *this;
    PutBE32(begin_ + used_, value);
    used_ += 4;
    return *this;
  }
  MessageWriter& Bytes(const void* data, size_t count) {
    if (!Room(count)) return *this;
    if (count != 0) std::memcpy(begin_ + used_, data, count);
    used_ += count;
    return *this;
  }

  bool ok() const { return ok_; }
  size_t size() const { return used_; }

 private:
  bool Room(size_t n) {
    if (!ok_ || n > capacity_ - used_) ok_ = false;
    return ok_;
  }
  uint8_t* begin_;
  size_t capacity_;
  size_t used_ = 0;
  bool ok_ = true;
};

class MessageReader {
 public:
  MessageReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  bool Number(uint32_t* value) {
    if (!ok_ || length_ - pos_ < 4) return Fail();
    *value = GetBE32(data_ + pos_);
    pos_ += 4;
    return true;
  }
  // A zero-terminated text that lies wholly inside the payload; the view excludes the zero.
  bool Text(std::string_view* text) {
    if (!ok_) return false;
    const void* zero = std::memchr(data_ + pos_, 0, length_ - pos_);
    if (zero == nullptr) return Fail();
    size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (data_ + pos_));
    *text = std::string_view(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n + 1;
    return true;
  }
  // n raw bytes, in place.
  bool Bytes(size_t n, const uint8_t** bytes) {
    if (!ok_ || length_ - pos_ < n) return Fail();
    *bytes = data_ + pos_;
    pos_ += n;
    return true;
  }

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return length_ - pos_; }
  const uint8_t* cursor() const { return data_ + pos_; }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace qdx
