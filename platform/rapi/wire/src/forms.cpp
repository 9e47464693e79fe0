/*
 * Writes and reads the building blocks of the call layouts: strings, optional buffers, counted
 * bytes and directory entries. A form that both Encoder and Decoder have must keep the same field
 * order and widths on each side. The decoding methods return nothing: a fault stays in the reader,
 * later reads fail as well, and the caller checks once at the end. Decoded texts and spans point
 * into the received body.
 */
#include "forms.h"

#include <algorithm>
#include <limits>

#include "ce/byte_order.h"

namespace rapi::wire::forms {

namespace {

constexpr uint32_t kAbsent = 0;
constexpr uint32_t kPresent = 1;

// Bytes of a string with its zero, or 0 when it cannot be counted in a u32.
uint32_t TerminatedBytes(const Text& t) {
  // The zero adds one unit, so the largest size accepted is 2147483646, which gives 4294967294
  // bytes. Even an empty string takes 2 bytes, so 0 is free to mean failure.
  if (t.size() >= std::numeric_limits<uint32_t>::max() / 2) return 0;
  return static_cast<uint32_t>(2 * (t.size() + 1));
}

bool IsMarker(uint32_t v) { return v == kAbsent || v == kPresent; }

}  // namespace

// ---- Encoder

void Encoder::Units(const Text& t) {
  for (size_t i = 0; i < t.size(); ++i) w_.Unit(t[i]);
  w_.Unit(0);
}

// The count is in units and takes in the zero: "ab" goes out as 1, 3 and then 6 bytes.
void Encoder::String1(const Text& t) {
  if (!t.present()) return w_.U32(kAbsent);
  uint32_t bytes = TerminatedBytes(t);
  if (bytes == 0) return Fail();
  w_.U32(kPresent);
  w_.U32(bytes / 2);
  Units(t);
}

// Here the count is in bytes, and a second marker says they are sent: "ab" goes out as 1, 6, 1 and
// then 6 bytes.
void Encoder::OptionalString1(const Text& t) {
  if (!t.present()) return w_.U32(kAbsent);
  uint32_t bytes = TerminatedBytes(t);
  if (bytes == 0) return Fail();
  w_.U32(kPresent);
  w_.U32(bytes);
  w_.U32(kPresent);
  Units(t);
}

// Has no marker: a byte count of 0 stands for NULL. An empty string still sends its zero and
// counts 2, which keeps the two apart.
void Encoder::String2(const Text& t) {
  if (!t.present()) return w_.U32(kAbsent);
  uint32_t bytes = TerminatedBytes(t);
  if (bytes == 0) return Fail();
  w_.U32(bytes);
  Units(t);
}

// Sends neither marker nor zero, so NULL and an empty string both go out as a count of 0.
void Encoder::CountedText(const Text& t) {
  if (t.size() > std::numeric_limits<uint32_t>::max()) return Fail();
  w_.U32(static_cast<uint32_t>(t.size()));
  for (size_t i = 0; i < t.size(); ++i) w_.Unit(t[i]);
}

void Encoder::Opt(const Optional& o) {
  switch (o.kind) {
    case Optional::Kind::Null:
      return w_.U32(kAbsent);
    case Optional::Kind::Out:
      w_.U32(kPresent);
      w_.U32(o.size);
      return w_.U32(kAbsent);
    case Optional::Kind::In:
      if (o.bytes.size() > std::numeric_limits<uint32_t>::max()) return Fail();
      w_.U32(kPresent);
      w_.U32(static_cast<uint32_t>(o.bytes.size()));
      w_.U32(kPresent);
      return w_.Bytes(o.bytes);
  }
}

void Encoder::OptU32(const OptionalU32& o) {
  uint8_t value[4];
  ce::PutLE32(value, o.value);
  switch (o.kind) {
    case Optional::Kind::Null: return Opt(Optional::Null());
    case Optional::Kind::Out: return Opt(Optional::Out(4));
    case Optional::Kind::In: return Opt(Optional::In(value));
  }
}

// Unlike Opt, puts no second marker between the size and the bytes. An empty span goes out as 1,
// 0, not as NULL.
void Encoder::OptionalIn(ByteView bytes) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Fail();
  w_.U32(kPresent);
  w_.U32(static_cast<uint32_t>(bytes.size()));
  w_.Bytes(bytes);
}

void Encoder::Sized(ByteView bytes) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) return Fail();
  w_.U32(static_cast<uint32_t>(bytes.size()));
  w_.Bytes(bytes);
}

void Encoder::FindRecord(const FindEntry& e) {
  // The whole record, the name zero-padded; a name that leaves no room for its zero is refused.
  if (e.name.size() >= find_record::kNameUnits) return Fail();
  // The writes below must follow the offsets in find_record: 40 bytes of fixed fields, then 260
  // units, 560 bytes in all.
  w_.U32(find_record::kRecordSize);
  w_.U32(e.attributes);
  U64(e.creationTime);
  U64(e.lastAccessTime);
  U64(e.lastWriteTime);
  w_.U32(e.sizeHigh);
  w_.U32(e.sizeLow);
  w_.U32(e.oid);
  for (size_t i = 0; i < find_record::kNameUnits; ++i) w_.Unit(i < e.name.size() ? e.name[i] : 0);
}

// wideCount chooses what the name's count measures: "ab" counts 3 units when it is true and 6
// bytes when it is false.
void Encoder::FindAllEntry(const FindEntry& e, uint32_t flags, bool wideCount) {
  // The name is sent with its zero; its count leads the entry, its units end it.
  uint32_t nameBytes = TerminatedBytes(e.name);
  if ((flags & find_all::kName) != 0) {
    if (nameBytes == 0) return Fail();
    w_.U32(wideCount ? nameBytes / 2 : nameBytes);
  }
  if (flags & find_all::kAttributes) w_.U32(e.attributes);
  if (flags & find_all::kCreationTime) U64(e.creationTime);
  if (flags & find_all::kLastAccessTime) U64(e.lastAccessTime);
  if (flags & find_all::kLastWriteTime) U64(e.lastWriteTime);
  if (flags & find_all::kSizeHigh) w_.U32(e.sizeHigh);
  if (flags & find_all::kSizeLow) w_.U32(e.sizeLow);
  if (flags & find_all::kOid) w_.U32(e.oid);
  if (flags & find_all::kName) Units(e.name);
}

// ---- Decoder

void Decoder::U64(uint64_t& v) {
  uint32_t low = 0, high = 0;
  if (r_.U32(&low) && r_.U32(&high)) v = uint64_t{high} << 32 | low;
}

// Consumes all byteCount bytes but keeps the text only up to its first zero: 8 bytes holding a, 0,
// b, 0 give "a", and the next field starts after the eighth. Without a zero the whole run is the
// text, unless needZero is set; then a count of 0 fails too.
void Decoder::TextBytes(uint32_t byteCount, bool needZero, Text& t) {
  if (byteCount % 2 != 0) {
    r_.Fail(Fault::OddTextLength);
    return;
  }
  ByteView bytes;
  if (!r_.Bytes(byteCount, &bytes)) return;
  size_t units = bytes.size() / 2;
  size_t length = 0;
  while (length < units && ce::GetLE16(&bytes[2 * length]) != 0) ++length;
  if (length == units && needZero) {
    r_.Fail(Fault::MissingTerminator);
    return;
  }
  t = Text::FromWire(bytes.data(), length);
}

void Decoder::String1(Text& t) {
  uint32_t marker = 0, chars = 0;
  if (!r_.U32(&marker)) return;
  if (marker == kAbsent) {
    t = Text();
    return;
  }
  if (marker != kPresent) {
    r_.Fail(Fault::BadMarker);
    return;
  }
  if (!r_.U32(&chars)) return;
  // Must come before the doubling, which could wrap in 32 bits: 0x80000001 characters would become
  // 2 bytes.
  if (chars > r_.remaining() / 2) {
    r_.Fail(Fault::CountOverrun);
    return;
  }
  TextBytes(2 * chars, true, t);
}

void Decoder::OptionalString1(Text& t) {
  uint32_t marker = 0, bytes = 0, sent = 0;
  if (!r_.U32(&marker)) return;
  if (marker == kAbsent) {
    t = Text();
    return;
  }
  if (marker != kPresent) {
    r_.Fail(Fault::BadMarker);
    return;
  }
  if (!r_.U32(&bytes) || !r_.U32(&sent)) return;
  // A string is always sent; a buffer offered for filling is no string.
  if (sent != kPresent) {
    r_.Fail(Fault::BadMarker);
    return;
  }
  TextBytes(bytes, true, t);
}

void Decoder::String2(Text& t) {
  uint32_t bytes = 0;
  if (!r_.U32(&bytes)) return;
  if (bytes == 0) {
    t = Text();
    return;
  }
  TextBytes(bytes, true, t);
}

void Decoder::CountedText(Text& t) {
  uint32_t chars = 0;
  if (!r_.U32(&chars)) return;
  if (chars > r_.remaining() / 2) {
    r_.Fail(Fault::CountOverrun);
    return;
  }
  TextBytes(2 * chars, false, t);
}

void Decoder::Opt(Optional& o) {
  uint32_t marker = 0, size = 0, sent = 0;
  if (!r_.U32(&marker)) return;
  if (!IsMarker(marker)) {
    r_.Fail(Fault::BadMarker);
    return;
  }
  if (marker == kAbsent) {
    o = Optional::Null();
    return;
  }
  if (!r_.U32(&size) || !r_.U32(&sent)) return;
  if (!IsMarker(sent)) {
    r_.Fail(Fault::BadMarker);
    return;
  }
  // No bytes follow an offered buffer; size is only the room the sender names, so it is not
  // measured against the body.
  if (sent == kAbsent) {
    o = Optional::Out(size);
    return;
  }
  ByteView bytes;
  if (r_.Bytes(size, &bytes)) o = Optional::In(bytes);
}

void Decoder::OptU32(OptionalU32& o) {
  Optional raw;
  Opt(raw);
  if (!ok()) return;
  // NULL carries no size, so only the other two kinds must say 4. An In value therefore has the 4
  // bytes read below.
  if (raw.kind != Optional::Kind::Null && raw.size != 4) {
    r_.Fail(Fault::BadSize);
    return;
  }
  o.kind = raw.kind;
  o.value = raw.kind == Optional::Kind::In ? ce::GetLE32(raw.bytes.data()) : 0;
}

void Decoder::OptionalIn(ByteView& bytes) {
  uint32_t marker = 0, size = 0;
  if (!r_.U32(&marker)) return;
  if (marker == kAbsent) {
    bytes = {};
    return;
  }
  if (marker != kPresent) {
    r_.Fail(Fault::BadMarker);
    return;
  }
  if (r_.U32(&size)) r_.Bytes(size, &bytes);
}

// Steps over a parameter in the OptionalIn form. Bytes that were sent are consumed and dropped, so
// the next field is read from the right place.
void Decoder::NullIn() {
  ByteView ignored;
  OptionalIn(ignored);
}

// Accepts more than OptionalString1: an offered buffer yields NULL instead of BadMarker, and bytes
// without a zero are taken whole.
void Decoder::OptText(Text& t) {
  Optional raw;
  Opt(raw);
  t = Text();
  if (!ok() || raw.kind != Optional::Kind::In) return;
  if (raw.size % 2 != 0) {
    r_.Fail(Fault::OddTextLength);
    return;
  }
  size_t length = 0;
  while (length < raw.size / 2 && ce::GetLE16(&raw.bytes[2 * length]) != 0) ++length;
  t = Text::FromWire(raw.bytes.data(), length);
}

void Decoder::Tail(ByteView& bytes, uint32_t most) {
  // A body shorter than most is no fault: with most 100 and 30 bytes left, this gives 30.
  r_.Bytes(std::min<size_t>(most, r_.remaining()), &bytes);
}

void Decoder::Sized(ByteView& bytes) {
  uint32_t size = 0;
  if (r_.U32(&size)) r_.Bytes(size, &bytes);
}

void Decoder::FindRecord(FindEntry& e) {
  uint32_t size = 0;
  if (!r_.U32(&size)) return;
  // The fixed fields must be whole; the name may be cut short (the PC's copy is zeroed first).
  if (size < find_record::kName || size > find_record::kRecordSize) {
    r_.Fail(Fault::BadSize);
    return;
  }
  if (size % 2 != 0) {
    r_.Fail(Fault::OddTextLength);
    return;
  }
  ByteView record;
  if (!r_.Bytes(size, &record)) return;
  auto u32 = [&](size_t at) { return ce::GetLE32(&record[at]); };
  auto u64 = [&](size_t at) { return uint64_t{u32(at + 4)} << 32 | u32(at); };
  e.attributes = u32(find_record::kAttributes);
  e.creationTime = u64(find_record::kCreationTime);
  e.lastAccessTime = u64(find_record::kLastAccessTime);
  e.lastWriteTime = u64(find_record::kLastWriteTime);
  e.sizeHigh = u32(find_record::kSizeHigh);
  e.sizeLow = u32(find_record::kSizeLow);
  e.oid = u32(find_record::kOid);
  size_t units = (size - find_record::kName) / 2;
  size_t length = 0;
  while (length < units && ce::GetLE16(&record[find_record::kName + 2 * length]) != 0) ++length;
  // Only a name that fills all 260 units without a zero fails. A shorter record may end without
  // one: 50 bytes carry 5 units, and 5 nonzero units are a whole name.
  if (length == find_record::kNameUnits) {
    r_.Fail(Fault::MissingTerminator);
    return;
  }
  e.name = Text::FromWire(&record[find_record::kName], length);
}

// The name's count is read first but used last, as its units come after the fixed fields. Fields
// whose flag is clear keep the value the entry came in with.
void Decoder::FindAllEntry(FindEntry& e, uint32_t flags, bool wideCount) {
  uint32_t nameCount = 0;
  if (flags & find_all::kName) U32(nameCount);
  if (flags & find_all::kAttributes) U32(e.attributes);
  if (flags & find_all::kCreationTime) U64(e.creationTime);
  if (flags & find_all::kLastAccessTime) U64(e.lastAccessTime);
  if (flags & find_all::kLastWriteTime) U64(e.lastWriteTime);
  if (flags & find_all::kSizeHigh) U32(e.sizeHigh);
  if (flags & find_all::kSizeLow) U32(e.sizeLow);
  if (flags & find_all::kOid) U32(e.oid);
  if ((flags & find_all::kName) == 0 || !ok()) return;
  // Keeps the doubling below from wrapping. A count in bytes is not doubled, and the reader checks
  // it against the body inside TextBytes.
  if (wideCount && nameCount > r_.remaining() / 2) {
    r_.Fail(Fault::CountOverrun);
    return;
  }
  // Whether the count takes in a zero is not known: a zero ends the name, none is needed.
  TextBytes(wideCount ? 2 * nameCount : nameCount, false, e.name);
}

}  // namespace rapi::wire::forms
