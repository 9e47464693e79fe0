#pragma once
// Frames of the Remote API on the wire: a little-endian u32 length of what follows, then the
// body. A request body is the u32 command and its arguments; an answer body is the call's
// fields (after the RAPI1 error flag). Both cursors work in place on a caller's buffer: the
// writer never allocates, the reader never copies, and both stay failed after the first miss.

#include <cstddef>
#include <cstdint>
#include <span>

namespace rapi::wire {

inline constexpr size_t kFrameHeaderSize = 4;

// The largest data block the suite puts in one write or asks for in one read (SynCE's tools
// wrote 64 KiB blocks; the largest a device takes is not known).
inline constexpr size_t kMaxDataBlock = 64 * 1024;

// Why a body could not be read; the first fault is kept.
enum class Fault : uint8_t {
  None,
  Truncated,          // a field runs past the end of the body
  CountOverrun,       // a string or buffer count says more bytes than the body holds
  OddTextLength,      // a UTF-16 byte count that is odd
  MissingTerminator,  // a string without its UTF-16 zero
  BadMarker,          // a presence marker or error flag that is neither 0 nor 1
  BadSize,            // a size that the field's kind rules out (a u32 of 6 bytes, a record too long)
  UnknownCommand,     // a command number this dialect does not have
  DeviceFailed,       // a RAPI1 answer whose flag carried an HRESULT; the call fails with it
};

const char* FaultName(Fault fault);

// What decoding a body gave: nothing wrong, a malformed body, or the device's HRESULT.
struct Outcome {
  Fault fault = Fault::None;
  uint32_t hresult = 0;  // with DeviceFailed only
  bool ok() const { return fault == Fault::None; }
};

// The body length in a frame header.
uint32_t FrameBodyLength(const uint8_t header[kFrameHeaderSize]);

// Builds one frame in a caller's buffer: room for the header is kept first, Finish() writes it.
class FrameWriter {
 public:
  explicit FrameWriter(std::span<uint8_t> buffer);

  void U32(uint32_t value);
  void Bytes(std::span<const uint8_t> bytes);
  // A UTF-16 code unit, little-endian.
  void Unit(char16_t unit);

  bool ok() const { return ok_; }
  size_t BodySize() const { return used_ - kFrameHeaderSize; }
  // Writes the header; the whole frame, or an empty span when anything did not fit.
  std::span<const uint8_t> Finish();

 private:
  bool Room(size_t n);
  std::span<uint8_t> buffer_;
  size_t used_ = 0;
  bool ok_ = true;
};

// Reads fields out of a received body (the bytes after the frame header).
class BodyReader {
 public:
  explicit BodyReader(std::span<const uint8_t> body) : body_(body) {}

  bool U32(uint32_t* value);
  // n bytes in place; a count past the end is CountOverrun, not Truncated.
  bool Bytes(size_t n, std::span<const uint8_t>* bytes);
  // Marks the body bad with `fault` (only the first fault is kept); returns false.
  bool Fail(Fault fault);

  bool ok() const { return fault_ == Fault::None; }
  Fault fault() const { return fault_; }
  size_t remaining() const { return body_.size() - pos_; }

 private:
  std::span<const uint8_t> body_;
  size_t pos_ = 0;
  Fault fault_ = Fault::None;
};

}  // namespace rapi::wire
