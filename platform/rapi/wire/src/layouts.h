#pragma once
// Every call's layout, both dialects, written once: Layout(io, dialect, value) walks the fields
// in wire order; with a forms::Encoder it writes them, with a forms::Decoder it reads them.
// Requests begin after the u32 command, answers after the RAPI1 error flag. Included by
// codec.cpp alone.

#include <concepts>
#include <type_traits>

#include "ce/byte_order.h"
#include "forms.h"
#include "rapi/wire/calls.h"

namespace rapi::wire::layouts {

using Kind = Optional::Kind;

template <class R, class T>
concept Is = std::same_as<std::remove_const_t<R>, T>;

template <class T, template <Call> class Family>
inline constexpr bool kOf = false;
template <Call C, template <Call> class Family>
inline constexpr bool kOf<Family<C>, Family> = true;

template <class R, template <Call> class Family>
concept Of = kOf<std::remove_const_t<R>, Family>;

constexpr bool Rapi1(Dialect d) { return d == Dialect::Rapi1; }

// The dialect's plain string: RAPI1 "string" or RAPI2 string.
template <class Io, class T>
void PlainString(Io& io, Dialect d, T& text) {
  Rapi1(d) ? io.String1(text) : io.String2(text);
}

// The dialect's string for calls that take RAPI1's "optional string".
template <class Io, class T>
void OptionalString(Io& io, Dialect d, T& text) {
  Rapi1(d) ? io.OptionalString1(text) : io.String2(text);
}

// An optional u32 the device is to fill when `wanted` (RAPI1 "optional out"), else NULL.
template <class Io, class B>
void OfferU32(Io& io, B& wanted) {
  OptionalU32 o = wanted ? OptionalU32::Out() : OptionalU32::Null();
  io.OptU32(o);
  if constexpr (!Io::kWrites) wanted = o.kind != Kind::Null;
}

// An optional u32 sent with its value; NULL reads as 0.
template <class Io, class U>
void SendU32(Io& io, U& value) {
  OptionalU32 o = OptionalU32::In(value);
  io.OptU32(o);
  if constexpr (!Io::kWrites) value = o.value;
}

// A buffer of `size` bytes offered for the device to fill, or NULL when not wanted.
template <class Io, class B, class U>
void OfferBuffer(Io& io, B& wanted, U& size, uint32_t unitBytes) {
  Optional o = wanted ? Optional::Out(size * unitBytes) : Optional::Null();
  io.Opt(o);
  if constexpr (!Io::kWrites) wanted = o.kind != Kind::Null;
}

// ---- Requests

template <class Io, class R>
  requires Is<R, CreateFileRequest>
void Layout(Io& io, Dialect d, R& r) {
  if (!Rapi1(d)) io.String2(r.path);
  io.U32(r.access);
  io.U32(r.share);
  io.U32(r.disposition);
  io.U32(r.flags);
  io.U32(r.templateFile);
  if (Rapi1(d)) io.String1(r.path);
}

template <class Io, class R>
  requires Is<R, WriteFileRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.handle);
  if (Rapi1(d)) {
    io.OptionalIn(r.data);
    io.NullIn();  // no OVERLAPPED
  } else {
    io.Sized(r.data);
  }
}

template <class Io, class R>
  requires Is<R, ReadFileRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.handle);
  if (!Rapi1(d)) return io.U32(r.size);
  Optional room = Optional::Out(r.size);
  io.Opt(room);
  if constexpr (!Io::kWrites) r.size = room.kind == Kind::Null ? 0 : room.size;
  io.NullIn();  // no OVERLAPPED
}

template <class Io, class R>
  requires Of<R, HandleRequest>
void Layout(Io& io, Dialect, R& r) {
  io.U32(r.handle);
}

template <class Io, class R>
  requires Of<R, PathRequest>
void Layout(Io& io, Dialect d, R& r) {
  constexpr Call kCall = std::remove_const_t<R>::kCall;
  if constexpr (kCall == Call::GetFileAttributes || kCall == Call::FindFirstFile) {
    PlainString(io, d, r.path);
  } else {
    OptionalString(io, d, r.path);
    if constexpr (kCall == Call::CreateDirectory)
      if (Rapi1(d)) io.NullIn();  // no SECURITY_ATTRIBUTES
  }
}

template <class Io, class R>
  requires Is<R, MoveFileRequest>
void Layout(Io& io, Dialect d, R& r) {
  OptionalString(io, d, r.from);
  OptionalString(io, d, r.to);
}

template <class Io, class R>
  requires Is<R, FindAllFilesRequest>
void Layout(Io& io, Dialect d, R& r) {
  PlainString(io, d, r.path);
  io.U32(r.flags);
}

// Unverified: no RAPI2 layout of SHCreateShortcut has been seen; this is the RAPI1 one with
// RAPI2 strings, as every other RAPI2 call that SynCE knows turned out.
template <class Io, class R>
void UnverifiedShortcutRapi2(Io& io, R& r) {
  io.String2(r.shortcut);
  io.String2(r.target);
}

template <class Io, class R>
  requires Is<R, ShortcutRequest>
void Layout(Io& io, Dialect d, R& r) {
  if (!Rapi1(d)) return UnverifiedShortcutRapi2(io, r);
  io.OptionalString1(r.shortcut);
  io.OptionalString1(r.target);
}

template <class Io, class R>
  requires Is<R, CreateProcessRequest>
void Layout(Io& io, Dialect d, R& r) {
  OptionalString(io, d, r.program);
  OptionalString(io, d, r.commandLine);
  // Process and thread attributes, inherit handles, the creation flags, environment, current
  // folder, startup information. SynCE sent RAPI1's all zero: flags other than 0 are unverified
  // there.
  io.Constant(0);
  io.Constant(0);
  io.Constant(0);
  io.U32(r.creationFlags);
  io.Constant(0);
  io.Constant(0);
  io.Constant(0);
  if (Rapi1(d)) {
    Optional info = Optional::Out(16);  // room for PROCESS_INFORMATION
    io.Opt(info);
  }
}

// Unverified in both dialects: no layout has been seen. This is the form of the other calls
// that take one number: the index, answered by last error and the metric.
template <class Io, class R>
  requires Is<R, SystemMetricsRequest>
void Layout(Io& io, Dialect, R& r) {
  io.U32(r.index);
}

template <class Io, class R>
  requires Of<R, KeyNameRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.key);
  if constexpr (std::remove_const_t<R>::kCall == Call::RegOpenKeyEx)
    PlainString(io, d, r.name);
  else
    OptionalString(io, d, r.name);
}

template <class Io, class R>
  requires Is<R, RegCreateKeyRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.key);
  PlainString(io, d, r.subKey);
  PlainString(io, d, r.className);
}

template <class Io, class R>
  requires Is<R, RegSetValueRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.key);
  OptionalString(io, d, r.name);
  io.U32(r.type);
  if (!Rapi1(d)) return io.Sized(r.data);
  Optional data = Optional::In(r.data);
  io.Opt(data);
  uint32_t size = static_cast<uint32_t>(r.data.size());  // repeated after the data
  io.U32(size);
  if constexpr (!Io::kWrites) r.data = data.kind == Kind::In ? data.bytes : ByteView();
}

template <class Io, class R>
  requires Is<R, RegQueryValueRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.key);
  OptionalString(io, d, r.name);
  if (!Rapi1(d)) return io.U32(r.dataSize);
  OptionalU32 reserved;
  io.OptU32(reserved);
  OfferU32(io, r.wantsType);
  OfferBuffer(io, r.wantsData, r.dataSize, 1);
  SendU32(io, r.dataSize);
}

template <class Io, class R>
  requires Is<R, RegEnumKeyRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.key);
  io.U32(r.index);
  if (!Rapi1(d)) {
    io.U32(r.nameSize);
    io.U32(r.classSize);
    return io.Constant(0);  // no last write time
  }
  bool wantsName = true;
  OfferBuffer(io, wantsName, r.nameSize, 2);
  SendU32(io, r.nameSize);
  OptionalU32 reserved;
  io.OptU32(reserved);
  bool wantsClass = r.classSize != 0;
  OfferBuffer(io, wantsClass, r.classSize, 2);
  OptionalU32 classSize = wantsClass ? OptionalU32::In(r.classSize) : OptionalU32::Null();
  io.OptU32(classSize);
  if constexpr (!Io::kWrites) r.classSize = classSize.value;
  Optional time = r.wantsTime ? Optional::Out(8) : Optional::Null();
  io.Opt(time);
  if constexpr (!Io::kWrites) r.wantsTime = time.kind != Kind::Null;
}

template <class Io, class R>
  requires Is<R, RegEnumValueRequest>
void Layout(Io& io, Dialect d, R& r) {
  io.U32(r.key);
  io.U32(r.index);
  if (!Rapi1(d)) {
    io.U32(r.nameSize);
    return io.U32(r.dataSize);
  }
  bool wantsName = true;
  OfferBuffer(io, wantsName, r.nameSize, 2);
  SendU32(io, r.nameSize);
  OptionalU32 reserved;
  io.OptU32(reserved);
  OfferU32(io, r.wantsType);
  OfferBuffer(io, r.wantsData, r.dataSize, 1);
  SendU32(io, r.dataSize);
}

// ---- Answers

template <class Io, class A>
  requires Is<A, ResultAnswer>
void Layout(Io& io, Dialect, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
}

template <class Io, class A>
  requires Is<A, WriteFileAnswer>
void Layout(Io& io, Dialect, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  io.U32(a.written);
}

template <class Io, class A>
  requires Is<A, ReadFileAnswer>
void Layout(Io& io, Dialect, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  io.Sized(a.data);
}

template <class Io, class A>
  requires Is<A, RegOpenKeyAnswer>
void Layout(Io& io, Dialect, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  if (a.result == 0) io.U32(a.key);
}

template <class Io, class A>
  requires Is<A, RegCreateKeyAnswer>
void Layout(Io& io, Dialect, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  if (a.result != 0) return;
  io.U32(a.key);
  io.U32(a.disposition);
}

template <class Io, class A>
  requires Is<A, CreateProcessAnswer>
void Layout(Io& io, Dialect d, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  // A failed start may leave the process information out.
  if constexpr (!Io::kWrites)
    if (a.result == 0 && io.remaining() == 0) return;
  if (!Rapi1(d)) {
    io.U32(a.info.process);
    io.U32(a.info.thread);
    io.U32(a.info.processId);
    return io.U32(a.info.threadId);
  }
  uint8_t bytes[16];
  ce::PutLE32(bytes + 0, a.info.process);
  ce::PutLE32(bytes + 4, a.info.thread);
  ce::PutLE32(bytes + 8, a.info.processId);
  ce::PutLE32(bytes + 12, a.info.threadId);
  Optional info = Optional::In(bytes);
  io.Opt(info);
  if constexpr (!Io::kWrites) {
    if (info.kind != Kind::In) return;
    if (info.size != 16) return io.Fail(Fault::BadSize);
    a.info = {ce::GetLE32(&info.bytes[0]), ce::GetLE32(&info.bytes[4]), ce::GetLE32(&info.bytes[8]),
              ce::GetLE32(&info.bytes[12])};
  }
}

// The fewest bytes an entry of FindAllFiles takes with `flags`.
inline size_t FindAllEntryBytes(uint32_t flags) {
  size_t n = 0;
  for (uint32_t bit : {find_all::kAttributes, find_all::kSizeHigh, find_all::kSizeLow, find_all::kOid,
                       find_all::kName})
    if (flags & bit) n += 4;
  for (uint32_t bit : {find_all::kCreationTime, find_all::kLastAccessTime, find_all::kLastWriteTime})
    if (flags & bit) n += 8;
  return n;
}

template <class Io, class A>
  requires Is<A, FindAllFilesAnswer>
void Layout(Io& io, Dialect d, A& a) {
  if (!Rapi1(d)) {  // RAPI1 answers without a last error
    io.U32(a.lastError);
    io.U32(a.unknown);
  }
  uint32_t count = static_cast<uint32_t>(a.entries.size());
  io.U32(count);
  if constexpr (!Io::kWrites) {
    if (!io.ok()) return;
    // Bounded by what the body can hold before anything is made for the entries.
    size_t least = FindAllEntryBytes(a.flags);
    if (count != 0 && (least == 0 || count > io.remaining() / least)) return io.Fail(Fault::CountOverrun);
    a.entries.assign(count, FindEntry{});
  }
  for (auto& entry : a.entries) {
    if (!io.ok()) return;
    io.FindAllEntry(entry, a.flags, Rapi1(d));
  }
}

template <class Io, class A>
  requires Is<A, FindFileAnswer>
void Layout(Io& io, Dialect, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  if constexpr (Io::kWrites) {
    if (a.entry) io.FindRecord(*a.entry);
  } else if (io.ok() && io.remaining() != 0) {
    io.FindRecord(a.entry.emplace());
  }
}

template <class Io, class A>
  requires Is<A, RegQueryValueAnswer>
void Layout(Io& io, Dialect d, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  if (a.result != 0) return;
  if (!Rapi1(d)) {
    io.U32(a.type);
    io.U32(a.size);
    return io.Tail(a.data, a.size);
  }
  SendU32(io, a.type);
  Optional data = a.data.empty() ? Optional::Null() : Optional::In(a.data);
  io.Opt(data);
  if constexpr (!Io::kWrites) a.data = data.kind == Kind::In ? data.bytes : ByteView();
  SendU32(io, a.size);
}

template <class Io, class A>
  requires Is<A, RegEnumKeyAnswer>
void Layout(Io& io, Dialect d, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  if (a.result != 0) return;
  if (!Rapi1(d)) {
    io.CountedText(a.name);
    if constexpr (Io::kWrites) {
      if (a.className.present()) io.CountedText(a.className);
    } else if (io.ok() && io.remaining() != 0) {
      io.CountedText(a.className);
    }
    return;
  }
  io.OptText(a.name);
  uint32_t nameSize = static_cast<uint32_t>(a.name.size());
  SendU32(io, nameSize);
  io.OptText(a.className);
  OptionalU32 classSize =
      a.className.present() ? OptionalU32::In(static_cast<uint32_t>(a.className.size())) : OptionalU32::Null();
  io.OptU32(classSize);
  uint8_t time[8];
  ce::PutLE32(time, static_cast<uint32_t>(a.lastWriteTime.value_or(0)));
  ce::PutLE32(time + 4, static_cast<uint32_t>(a.lastWriteTime.value_or(0) >> 32));
  if constexpr (Io::kWrites) {
    if (a.lastWriteTime) io.Opt(Optional::In(time));
  } else if (io.ok() && io.remaining() != 0) {
    Optional t;
    io.Opt(t);
    if (!io.ok() || t.kind != Kind::In) return;
    if (t.size != 8) return io.Fail(Fault::BadSize);
    a.lastWriteTime = uint64_t{ce::GetLE32(&t.bytes[4])} << 32 | ce::GetLE32(&t.bytes[0]);
  }
}

template <class Io, class A>
  requires Is<A, RegEnumValueAnswer>
void Layout(Io& io, Dialect d, A& a) {
  io.U32(a.lastError);
  io.U32(a.result);
  if (a.result != 0) return;
  if (!Rapi1(d)) {
    io.CountedText(a.name);
    io.U32(a.type);
    io.U32(a.size);
    return io.Tail(a.data, a.size);
  }
  io.OptText(a.name);
  uint32_t nameSize = static_cast<uint32_t>(a.name.size());
  SendU32(io, nameSize);
  SendU32(io, a.type);
  Optional data = a.data.empty() ? Optional::Null() : Optional::In(a.data);
  io.Opt(data);
  if constexpr (!Io::kWrites) a.data = data.kind == Kind::In ? data.bytes : ByteView();
  SendU32(io, a.size);
}

}  // namespace rapi::wire::layouts
