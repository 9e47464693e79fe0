/*
 * Converts the device information record between its bytes and DeviceInfo, and GUIDs between their
 * stored bytes and text. Decoding walks one ByteCursor through the fields in wire order, so each
 * read depends on the ones before it having taken exactly their bytes; the first field that fails
 * ends the decoding with its reason. Encoding writes the same order through a ByteWriter, and a
 * field added or moved on one side has to be changed on the other too.
 */
#include "rapi/device_info.h"

#include <cstdio>

#include "rapi/byte_cursor.h"
#include "ce/code_page.h"

namespace rapi::link {
namespace {

// Sets the reason and returns false, so that a decoding step can refuse in a single return
// statement.
bool Fail(std::string* why, std::string text) {
  *why = std::move(text);
  return false;
}

// Counted 8-bit text whose length includes its zero: the strings between the zeros.
bool ReadCountedText(ByteCursor& in, const char* field, std::vector<std::string>* parts,
                     std::string* why) {
  uint32_t length = 0;
  if (!in.U32(&length)) return Fail(why, std::string(field) + ": the length is missing");
  // Zero is refused as well as too much: the length counts the terminator, so even an empty text
  // has length 1, and text.back() below needs at least one byte.
  if (length == 0 || length > kMaxInfoTextBytes) {
    return Fail(why, std::string(field) + ": a length of " + std::to_string(length) +
                         " bytes (1 to " + std::to_string(kMaxInfoTextBytes) + " expected)");
  }
  std::span<const uint8_t> text;
  if (!in.Bytes(length, &text)) {
    return Fail(why, std::string(field) + ": " + std::to_string(length) + " bytes said, " +
                         std::to_string(in.left()) + " left");
  }
  if (text.back() != 0) return Fail(why, std::string(field) + ": not zero-terminated");
  std::string current;
  // The final zero, checked above, is left out of the loop, so the last string is still in current
  // afterwards and is pushed there. Empty strings are dropped: the 7 bytes A B 0 0 C D 0 give "AB"
  // and "CD", and a lone zero gives no strings at all.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == 0) {
      if (!current.empty()) parts->push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next string is
      // gathered.
      current.clear();
    } else {
      current.push_back(static_cast<char>(text[i]));
    }
  }
  if (!current.empty()) parts->push_back(std::move(current));
  return true;
}

void WriteCountedText(ByteWriter& out, const std::vector<std::string>& parts) {
  std::vector<uint8_t> text;
  for (const std::string& part : parts) {
    text.insert(text.end(), part.begin(), part.end());
    text.push_back(0);
  }
  // An empty list still goes out as one zero with length 1, because ReadCountedText refuses a
  // length of 0.
  if (text.empty()) text.push_back(0);
  out.U32(static_cast<uint32_t>(text.size()));
  out.Bytes(text);
}

}  // namespace

bool DecodeDeviceInfo(std::span<const uint8_t> bytes, DeviceInfo* info, std::string* why) {
  if (bytes.size() > kMaxDeviceInfoBytes) return Fail(why, "device information too long");
  ByteCursor in(bytes);
  std::span<const uint8_t> guid;
  if (!in.Bytes(kGuidBytes, &guid) || !in.U32(&info->osMajor) || !in.U32(&info->osMinor)) {
    return Fail(why, "device information shorter than its GUID and OS version");
  }
  std::copy(guid.begin(), guid.end(), info->guid.begin());

  uint32_t chars = 0;
  if (!in.U32(&chars)) return Fail(why, "device name: the count is missing");
  if (chars > kMaxDeviceNameChars) {
    return Fail(why, "device name: " + std::to_string(chars) + " characters (at most " +
                         std::to_string(kMaxDeviceNameChars) + ")");
  }
  std::span<const uint8_t> wide;
  // The count leaves out the terminator, so one more character is taken. A count of 3 takes (3 +
  // 1) * 2 = 8 bytes: the characters at 0, 2 and 4 and the terminator at 6. The limit checked
  // above keeps this to 512 bytes at most.
  if (!in.Bytes((size_t{chars} + 1) * 2, &wide)) {
    return Fail(why, "device name: " + std::to_string(chars) + " characters said, " +
                         std::to_string(in.left()) + " bytes left");
  }
  std::u16string name;
  for (size_t i = 0; i < chars; ++i) name.push_back(static_cast<char16_t>(ce::GetLE16(&wide[i * 2])));
  if (ce::GetLE16(&wide[size_t{chars} * 2]) != 0) return Fail(why, "device name: not zero-terminated");
  // A zero before the counted end would make the name seem shorter to code that stops at the first
  // zero, so the count and the terminator have to agree.
  if (name.find(u'\0') != std::u16string::npos) return Fail(why, "device name: a zero inside");
  std::optional<std::string> utf8 = ce::Utf16ToUtf8(name);
  if (!utf8) return Fail(why, "device name: not valid UTF-16");
  info->name = std::move(*utf8);

  if (!in.U32(&info->version) || !in.U32(&info->processor) || !in.U32(&info->unknown) ||
      !in.U32(&info->partnerId) || !in.U32(&info->id)) {
    return Fail(why, "device information ends within version, processor and ids");
  }
  // Cleared first because ReadCountedText appends, and the caller's *info may still hold an
  // earlier record.
  info->platforms.clear();
  if (!ReadCountedText(in, "platform name", &info->platforms, why)) return false;
  std::vector<std::string> model;
  if (!ReadCountedText(in, "model name", &model, why)) return false;
  // The model is read with the same list reader as the platforms, but only its first non-empty
  // string is kept; a text of zeros alone gives an empty model.
  info->model = model.empty() ? std::string() : model.front();
  std::span<const uint8_t> extraByte;
  if (!in.Bytes(1, &extraByte)) return Fail(why, "model name: the byte after it is missing");
  info->modelExtra = extraByte[0];

  uint32_t count = 0;
  if (!in.U32(&count)) return Fail(why, "components: the count is missing");
  if (count > kMaxComponents) {
    return Fail(why, "components: " + std::to_string(count) + " (at most " +
                         std::to_string(kMaxComponents) + ")");
  }
  info->components.clear();
  // Each component is checked against the bytes left as it is reached, so the reason for a short
  // record tells how many bytes remained after the last whole one.
  for (uint32_t i = 0; i < count; ++i) {
    std::span<const uint8_t> component;
    if (!in.Bytes(kComponentBytes, &component)) {
      return Fail(why, "components: " + std::to_string(count) + " said, " +
                           std::to_string(in.left()) + " bytes left");
    }
    auto& stored = info->components.emplace_back();
    std::copy(component.begin(), component.end(), stored.begin());
  }
  if (!in.U32(&info->passwordKey)) return Fail(why, "password key: missing");

  info->extra.reset();
  // The record may end right after the password key, which leaves extra unset. Once a single byte
  // follows, a full four-byte size is required; a size of 0 gives extra that is present but empty,
  // and EncodeDeviceInfo keeps that difference by writing the size again.
  if (in.left() > 0) {
    uint32_t size = 0;
    if (!in.U32(&size)) return Fail(why, "extra data: its size is cut short");
    std::span<const uint8_t> extra;
    if (!in.Bytes(size, &extra)) {
      return Fail(why, "extra data: " + std::to_string(size) + " bytes said, " +
                           std::to_string(in.left()) + " left");
    }
    info->extra.emplace(extra.begin(), extra.end());
  }
  return true;
}

std::vector<uint8_t> EncodeDeviceInfo(const DeviceInfo& info) {
  std::optional<std::u16string> name = ce::Utf8ToUtf16(info.name);
  // An empty result is an unambiguous refusal, since any encoded record holds at least its GUID
  // and fixed numbers. The name is measured in UTF-16 units, as the decoder counts it, not in
  // UTF-8 bytes.
  if (!name || name->size() > kMaxDeviceNameChars || info.components.size() > kMaxComponents) return {};
  ByteWriter out;
  out.Bytes(info.guid);
  out.U32(info.osMajor);
  out.U32(info.osMinor);
  out.U32(static_cast<uint32_t>(name->size()));
  for (char16_t c : *name) out.U16(c);
  out.U16(0);
  out.U32(info.version);
  out.U32(info.processor);
  out.U32(info.unknown);
  out.U32(info.partnerId);
  out.U32(info.id);
  WriteCountedText(out, info.platforms);
  WriteCountedText(out, {info.model});
  out.U8(info.modelExtra);
  out.U32(static_cast<uint32_t>(info.components.size()));
  for (const auto& component : info.components) out.Bytes(component);
  out.U32(info.passwordKey);
  if (info.extra) {
    out.U32(static_cast<uint32_t>(info.extra->size()));
    out.Bytes(*info.extra);
  }
  // The extra data has no limit of its own, so the finished record is measured against the same
  // total that DecodeDeviceInfo accepts.
  if (out.bytes().size() > kMaxDeviceInfoBytes) return {};
  return std::move(out.bytes());
}

std::string FormatGuid(const Guid& g) {
  char text[40];
  // The first three groups print their bytes last to first, the other two in stored order: stored
  // bytes 78 56 34 12 at the front come out as "12345678". The text is 36 characters and a
  // terminator, which fits the 40 bytes.
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                g[15]);
  return text;
}

std::optional<Guid> ParseGuid(std::string_view text) {
  // With both braces the text is 38 characters, and the 36 between them are kept; a single brace
  // leaves a wrong length or a character that fails below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  // Where each byte's two digits stand, in the order the bytes are stored.
  static constexpr size_t kAt[kGuidBytes] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t dash : {8u, 13u, 18u, 23u}) {
    if (text[dash] != '-') return std::nullopt;
  }
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Guid guid{};
  // Undoes FormatGuid's order. For text starting "12345678", byte 0 takes the digits at 6 and 7,
  // so 7 * 16 + 8 = 0x78, and byte 3 takes those at 0 and 1, 0x12.
  for (size_t i = 0; i < kGuidBytes; ++i) {
    int high = digit(text[kAt[i]]), low = digit(text[kAt[i] + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    guid[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return guid;
}

}  // namespace rapi::link
