#pragma once
// The PC's side of one Remote API session on the real wire, spoken call by call with rapi_wire,
// beside librapi: a second client, or one that sends what librapi never would. Every wait is
// bounded.

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "ce/byte_order.h"
#include "ce/descriptor_io.h"
#include "rapi/wire/calls.h"

namespace rapi::testing {

class WireClient {
 public:
  static constexpr std::chrono::seconds kPatience{10};

  WireClient(int fd, wire::Dialect dialect) : fd_(fd), dialect_(dialect) {}

  wire::Dialect dialect() const { return dialect_; }

  // One call: the request out, its answer decoded into `*answer` (valid until the next call).
  template <class Request, class Answer>
  wire::Outcome Call(const Request& request, Answer* answer) {
    std::vector<uint8_t> frame(wire::kMaxDataBlock + 4096);
    wire::FrameWriter writer(frame);
    if (!wire::EncodeRequest(dialect_, request, writer)) return {wire::Fault::BadSize};
    if (!SendFrame(writer.Finish())) return {wire::Fault::Truncated};
    if (!ReceiveBody()) return {wire::Fault::Truncated};
    return wire::DecodeAnswer(dialect_, body_, answer);
  }

  // A frame of any bytes; then the answer's body, if one came.
  bool SendFrame(std::span<const uint8_t> frame) {
    return ce::WriteAll(fd_, frame, ce::IoLimit::Within(kPatience)).done();
  }
  bool SendRaw(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> frame(4 + body.size());
    ce::PutLE32(frame.data(), static_cast<uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), frame.begin() + 4);
    return SendFrame(frame);
  }
  bool ReceiveBody() {
    uint8_t header[4];
    if (!ce::ReadExact(fd_, header, ce::IoLimit::Within(kPatience)).done()) return false;
    body_.resize(ce::GetLE32(header));
    return ce::ReadExact(fd_, body_, ce::IoLimit::Within(kPatience)).done();
  }
  const std::vector<uint8_t>& body() const { return body_; }

 private:
  int fd_;
  wire::Dialect dialect_;
  std::vector<uint8_t> body_;
};

}  // namespace rapi::testing
