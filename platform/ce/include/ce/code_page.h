#pragma once
// Conversions between the terminal's ANSI code page, UTF-8 (the host's text) and UTF-16LE
// (the wide text of records and the Remote API): code pages through iconv, UTF-8 and UTF-16
// directly.
//
// Nothing is mangled: input that the target cannot represent, or that is not valid in its
// own encoding, is reported as InvalidInput and no partial text is returned.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ce {

// $CE_ACP, or "CP1251" when unset or empty.
std::string AnsiCodePageName();

enum class ConversionStatus {
  Ok,
  InvalidInput,    // a byte sequence with no counterpart in the target, or a broken one
  OutputTooSmall,  // the fixed output buffer cannot hold the whole result
  Unsupported,     // iconv does not know one of the two encodings
};

// One iconv descriptor, opened once and reused. Not for two threads at once.
class TextConverter {
 public:
  TextConverter(const char* fromEncoding, const char* toEncoding);
  ~TextConverter();
  TextConverter(const TextConverter&) = delete;
  TextConverter& operator=(const TextConverter&) = delete;

  bool Valid() const;

  // Converts all of `in` into `out` without allocating; `*written` is the result's length
  // in bytes (0 unless Ok). Adds no terminator.
  ConversionStatus Convert(std::span<const char> in, std::span<char> out, size_t* written);

  // Allocating form; nullopt on any failure.
  std::optional<std::string> Convert(std::string_view in);

 private:
  void* descriptor_;  // iconv_t
};

// Convenience forms, each opening its own descriptor; for code off the hot paths.
std::optional<std::string> AnsiToUtf8(std::string_view ansi);
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);
std::optional<std::u16string> AnsiToUtf16(std::string_view ansi);
std::optional<std::string> Utf16ToAnsi(std::u16string_view utf16);

}  // namespace ce
