#include "rapi/wire/frame.h"

#include <cstring>

#include "ce/byte_order.h"

namespace rapi::wire {

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::None: return "none";
    case Fault::Truncated: return "a field runs past the end of the frame";
    case Fault::CountOverrun: return "a count runs past the end of the frame";
    case Fault::OddTextLength: return "a UTF-16 byte count is odd";
    case Fault::MissingTerminator: return "a string has no terminator";
    case Fault::BadMarker: return "a presence marker or error flag is neither 0 nor 1";
    case Fault::BadSize: return "a field has a size its kind rules out";
    case Fault::UnknownCommand: return "an unknown command";
    case Fault::DeviceFailed: return "the device failed the call";
  }
  return "unknown fault";
}

uint32_t FrameBodyLength(const uint8_t header[kFrameHeaderSize]) { return ce::GetLE32(header); }

FrameWriter::FrameWriter(std::span<uint8_t> buffer) : buffer_(buffer) {
  if (Room(kFrameHeaderSize)) used_ = kFrameHeaderSize;
}

bool FrameWriter::Room(size_t n) {
  if (!ok_ || buffer_.size() - used_ < n) ok_ = false;
  return ok_;
}

void FrameWriter::U32(uint32_t value) {
  if (!Room(4)) return;
  ce::PutLE32(&buffer_[used_], value);
  used_ += 4;
}

void FrameWriter::Bytes(std::span<const uint8_t> bytes) {
  if (!Room(bytes.size())) return;
  if (!bytes.empty()) std::memcpy(&buffer_[used_], bytes.data(), bytes.size());
  used_ += bytes.size();
}

void FrameWriter::Unit(char16_t unit) {
  if (!Room(2)) return;
  ce::PutLE16(&buffer_[used_], unit);
  used_ += 2;
}

std::span<const uint8_t> FrameWriter::Finish() {
  // A body longer than a u32 can say cannot be framed.
  if (!ok_ || BodySize() > UINT32_MAX) return {};
  ce::PutLE32(buffer_.data(), static_cast<uint32_t>(BodySize()));
  return buffer_.first(used_);
}

bool BodyReader::Fail(Fault fault) {
  if (fault_ == Fault::None) fault_ = fault;
  return false;
}

bool BodyReader::U32(uint32_t* value) {
  if (!ok()) return false;
  if (remaining() < 4) return Fail(Fault::Truncated);
  *value = ce::GetLE32(&body_[pos_]);
  pos_ += 4;
  return true;
}

bool BodyReader::Bytes(size_t n, std::span<const uint8_t>* bytes) {
  if (!ok()) return false;
  if (remaining() < n) return Fail(Fault::CountOverrun);
  *bytes = body_.subspan(pos_, n);
  pos_ += n;
  return true;
}

}  // namespace rapi::wire
