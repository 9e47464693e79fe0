#pragma once
// A link whose incoming bytes are a fuzzer's input and whose outgoing bytes go nowhere; the end
// of the input is the peer hanging up.

#include <cstddef>
#include <cstdint>

#include "transport.h"

namespace qdx::fuzz {

class StreamTransport : public Transport {
 public:
  void Feed(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    sent_ = 0;
  }

  bool Connect() override { return true; }
  bool Receive(uint8_t* buffer, size_t capacity, size_t* count) override {
    if (size_ == 0 || capacity == 0) return false;
    size_t n = size_ < capacity ? size_ : capacity;
    for (size_t i = 0; i < n; ++i) buffer[i] = data_[i];
    data_ += n;
    size_ -= n;
    *count = n;
    return true;
  }
  bool Send(const uint8_t* data, size_t count) override {
    // Touch every byte so that the sanitizer sees an answer that reaches past its buffer.
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    checksum_ = sum;
    sent_ += count;
    return true;
  }
  bool Open() override { return true; }
  bool Close() override { return true; }
  TransportKind Kind() const override { return TransportKind::Tcp; }
  bool SetPortParameter(uint32_t) override { return true; }

  size_t sent() const { return sent_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t sent_ = 0;
  volatile uint8_t checksum_ = 0;
};

}  // namespace qdx::fuzz
