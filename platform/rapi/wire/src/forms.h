#pragma once
// The forms a field takes on the wire, each with a writer (Encoder) and a reader (Decoder) of
// the same name, so that one layout function drives both. All numbers are little-endian u32.
//
//   String1          RAPI1 "string": u32 1, u32 characters with the zero, the UTF-16LE units
//   OptionalString1  RAPI1 "optional string": u32 1, u32 bytes with the zero, u32 1, the units
//   String2          RAPI2 string: u32 bytes with the zero, the units
//   CountedText      u32 characters, the units (no zero required; the way RAPI2 answers names)
//   Opt / OptU32     RAPI1 "optional": u32 0 (NULL), or u32 1, u32 size, u32 sent, [bytes]
//   OptionalIn       RAPI1 "optional in": u32 1, u32 size, the bytes (no sent flag)
//   NullIn           an "optional in" sent as NULL (u32 0)
//   OptText          a name in a RAPI1 "optional" buffer the device filled (no zero required)
//   Sized            u32 n, n bytes
//   Tail             the bytes that end an answer, at most a count given before them
//   FindRecord       u32 size, the CE_FIND_DATA record
//
// NULL is u32 0 in every string form. A string read ends at its first zero unit.

#include <cstddef>
#include <cstdint>

#include "rapi/wire/calls.h"

namespace rapi::wire::forms {

class Encoder {
 public:
  static constexpr bool kWrites = true;
  explicit Encoder(FrameWriter& writer) : w_(writer) {}

  void U32(uint32_t v) { w_.U32(v); }
  void U64(uint64_t v) {
    w_.U32(static_cast<uint32_t>(v));
    w_.U32(static_cast<uint32_t>(v >> 32));
  }
  void Constant(uint32_t v) { w_.U32(v); }
  void String1(const Text& t);
  void OptionalString1(const Text& t);
  void String2(const Text& t);
  void CountedText(const Text& t);
  void Opt(const Optional& o);
  void OptU32(const OptionalU32& o);
  void OptionalIn(ByteView bytes);
  void NullIn() { w_.U32(0); }
  void OptText(const Text& t) { OptionalString1(t); }
  void Sized(ByteView bytes);
  void Tail(ByteView bytes, uint32_t) { w_.Bytes(bytes); }
  void FindRecord(const FindEntry& e);
  // A FindAllFiles entry; `wideCount`: the name's count is in characters (RAPI1), not bytes.
  void FindAllEntry(const FindEntry& e, uint32_t flags, bool wideCount);

  bool ok() const { return ok_ && w_.ok(); }
  void Fail() { ok_ = false; }

 private:
  void Units(const Text& t);  // the units and a zero
  FrameWriter& w_;
  bool ok_ = true;
};

class Decoder {
 public:
  static constexpr bool kWrites = false;
  explicit Decoder(BodyReader& reader) : r_(reader) {}

  void U32(uint32_t& v) { r_.U32(&v); }
  void U64(uint64_t& v);
  void Constant(uint32_t) {
    uint32_t ignored;
    r_.U32(&ignored);
  }
  void String1(Text& t);
  void OptionalString1(Text& t);
  void String2(Text& t);
  void CountedText(Text& t);
  void Opt(Optional& o);
  void OptU32(OptionalU32& o);
  void OptionalIn(ByteView& bytes);
  void NullIn();
  void OptText(Text& t);
  void Sized(ByteView& bytes);
  void Tail(ByteView& bytes, uint32_t most);
  void FindRecord(FindEntry& e);
  void FindAllEntry(FindEntry& e, uint32_t flags, bool wideCount);

  bool ok() const { return r_.ok(); }
  size_t remaining() const { return r_.remaining(); }
  void Fail(Fault fault) { r_.Fail(fault); }

 private:
  // `byteCount` bytes of UTF-16 that must hold a zero unit (when `needZero`); the text before it.
  void TextBytes(uint32_t byteCount, bool needZero, Text& t);
  BodyReader& r_;
};

}  // namespace rapi::wire::forms
