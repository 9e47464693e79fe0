#pragma once
// A wide string as the Remote API carries it: NULL, or UTF-16 code units without their
// terminator. A Text only refers to its units: either the caller's char16_t (a string being
// sent) or little-endian bytes inside a received body (a string read). It owns nothing; the
// units must outlive it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rapi::wire {

class Text {
 public:
  Text() = default;  // NULL
  Text(std::u16string_view units) : units_(units.data()), size_(units.size()), present_(true) {}  // NOLINT
  Text(const std::u16string& units) : Text(std::u16string_view(units)) {}  // NOLINT
  Text(std::u16string&&) = delete;  // it would outlive its units
  // A zero-terminated string, as the C entry points take it; a null pointer is NULL.
  Text(const char16_t* zeroTerminated);  // NOLINT
  // `units` little-endian UTF-16 units at `bytes` (2 * units bytes).
  static Text FromWire(const uint8_t* bytes, size_t units);

  bool present() const { return present_; }
  size_t size() const { return size_; }
  char16_t operator[](size_t i) const;

  bool operator==(std::u16string_view other) const;
  std::u16string ToUtf16() const;
  // The host's form of a name; nullopt for NULL or for units that are not well-formed UTF-16
  // (a lone surrogate).
  std::optional<std::string> ToUtf8() const;

 private:
  const char16_t* units_ = nullptr;
  const uint8_t* wire_ = nullptr;
  size_t size_ = 0;
  bool present_ = false;
};

// The UTF-16 units of a host name given in UTF-8; nullopt when it is not well-formed UTF-8.
// Keep the result alive while a Text refers to it.
std::optional<std::u16string> Utf8ToUnits(std::string_view utf8);

}  // namespace rapi::wire
