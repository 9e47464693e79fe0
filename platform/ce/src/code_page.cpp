/*
 * Converts text between the ANSI code page, UTF-8 and UTF-16. Conversions involving the ANSI code
 * page open an iconv descriptor for a single call through ConvertOnce, while those between UTF-8
 * and UTF-16 go to the unicode helpers. TextConverter owns its descriptor and can be reused, as
 * each Convert starts by resetting it. The optional-returning functions give no value on failure,
 * never partial text.
 */
#include "ce/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>

#include "unicode_forms.h"

namespace ce {
namespace {

// What iconv_open returns on failure; it must never reach iconv or iconv_close.
const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

// iconv carries UTF-16 as bytes; these turn it into char16_t and back, little-endian.
std::u16string FromUtf16Bytes(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the unsigned casts, bytes from 0x80 up could sign-extend and spoil the other half.
    // Bytes 0x16 0x04 give 0x0416.
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

std::string ToUtf16Bytes(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

std::optional<std::string> ConvertOnce(const std::string& from, const std::string& to,
                                       std::string_view in) {
  TextConverter converter(from.c_str(), to.c_str());
  return converter.Convert(in);
}

}  // namespace

// The environment is read on each call, so a changed CE_ACP affects the next conversion.
std::string AnsiCodePageName() {
  const char* name = std::getenv("CE_ACP");
  if (name == nullptr || *name == '\0') return "CP1251";
  return name;
}

// iconv_open takes the target encoding first, the reverse of this constructor. An unknown name
// leaves the converter invalid, which Convert reports as Unsupported.
TextConverter::TextConverter(const char* fromEncoding, const char* toEncoding)
    : descriptor_(iconv_open(toEncoding, fromEncoding)) {}

TextConverter::~TextConverter() {
  if (Valid()) iconv_close(descriptor_);
}

bool TextConverter::Valid() const { return descriptor_ != kInvalid; }

ConversionStatus TextConverter::Convert(std::span<const char> in, std::span<char> out,
                                        size_t* written) {
  *written = 0;
  if (!Valid()) return ConversionStatus::Unsupported;
  iconv_t cd = descriptor_;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // forget any state of an earlier failure

  // iconv's signature wants a non-const pointer, but it does not write to the input.
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    // Input that ends in the middle of a character also counts as invalid. *written stays 0 on
    // failure, though part of the output may already be filled.
    return errno == E2BIG ? ConversionStatus::OutputTooSmall : ConversionStatus::InvalidInput;
  }
  // Flush any shift state; stateless encodings write nothing here.
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
    return ConversionStatus::OutputTooSmall;
  }
  *written = out.size() - outLeft;
  return ConversionStatus::Ok;
}

std::optional<std::string> TextConverter::Convert(std::string_view in) {
  // Four bytes out per byte in covers every conversion between these encodings.
  std::string out(in.size() * 4 + 4, '\0');
  size_t written = 0;
  if (Convert(std::span<const char>(in.data(), in.size()), std::span<char>(out), &written) !=
      ConversionStatus::Ok) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

std::optional<std::string> AnsiToUtf8(std::string_view ansi) {
  return ConvertOnce(AnsiCodePageName(), "UTF-8", ansi);
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
  return ConvertOnce("UTF-8", AnsiCodePageName(), utf8);
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8) { return unicode::Utf8ToUtf16(utf8); }

std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16) { return unicode::Utf16ToUtf8(utf16); }

std::optional<std::u16string> AnsiToUtf16(std::string_view ansi) {
  // The LE name fixes the byte order FromUtf16Bytes expects and keeps iconv from adding a byte
  // order mark.
  auto bytes = ConvertOnce(AnsiCodePageName(), "UTF-16LE", ansi);
  if (!bytes) return std::nullopt;
  return FromUtf16Bytes(*bytes);
}

std::optional<std::string> Utf16ToAnsi(std::u16string_view utf16) {
  return ConvertOnce("UTF-16LE", AnsiCodePageName(), ToUtf16Bytes(utf16));
}

}  // namespace ce
