/*
 * Turns a password into the bytes sent for it and back: UTF-16LE with a closing zero, each byte
 * XORed with the key's low byte. EncodePassword puts an unmasked 16-bit byte count in front, which
 * a caller must strip before giving the rest to DecodePassword.
 */
#include "rapi/password_code.h"

#include "ce/byte_order.h"
#include "ce/code_page.h"

namespace rapi::link {

std::vector<uint8_t> EncodePassword(std::string_view utf8, uint32_t key) {
  std::optional<std::u16string> wide = ce::Utf8ToUtf16(utf8);
  // Empty means refused: even a password of no characters gives 4 bytes, the count and the masked
  // terminator.
  if (!wide || wide->size() > kMaxPasswordChars) return {};
  const uint8_t mask = static_cast<uint8_t>(key & 0xff);
  const size_t length = (wide->size() + 1) * 2;
  std::vector<uint8_t> out(2 + length, 0);
  ce::PutLE16(out.data(), static_cast<uint16_t>(length));
  for (size_t i = 0; i < wide->size(); ++i) ce::PutLE16(&out[2 + i * 2], (*wide)[i]);
  for (size_t i = 2; i < out.size(); ++i) out[i] ^= mask;
  return out;
}

std::optional<std::string> DecodePassword(std::span<const uint8_t> encoded, uint32_t key) {
  // At least one whole character is needed, or wide.back() below would read an empty string.
  if (encoded.size() < 2 || encoded.size() % 2 != 0) return std::nullopt;
  const uint8_t mask = static_cast<uint8_t>(key & 0xff);
  std::u16string wide;
  for (size_t i = 0; i < encoded.size(); i += 2) {
    uint8_t b[2] = {static_cast<uint8_t>(encoded[i] ^ mask), static_cast<uint8_t>(encoded[i + 1] ^ mask)};
    wide.push_back(static_cast<char16_t>(ce::GetLE16(b)));
  }
  if (wide.back() != 0) return std::nullopt;
  wide.pop_back();
  // A zero before the terminator would let the password end early for code that reads it as a C
  // string.
  if (wide.find(u'\0') != std::u16string::npos) return std::nullopt;
  return ce::Utf16ToUtf8(wide);
}

}  // namespace rapi::link
