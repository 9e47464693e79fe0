#include "rapi/wire/text.h"

#include "ce/byte_order.h"

namespace rapi::wire {

Text::Text(const char16_t* zeroTerminated) {
  if (zeroTerminated != nullptr) *this = Text(std::u16string_view(zeroTerminated));
}

Text Text::FromWire(const uint8_t* bytes, size_t units) {
  Text t;
  t.wire_ = bytes;
  t.size_ = units;
  t.present_ = true;
  return t;
}

char16_t Text::operator[](size_t i) const {
  return wire_ != nullptr ? static_cast<char16_t>(ce::GetLE16(wire_ + 2 * i)) : units_[i];
}

bool Text::operator==(std::u16string_view other) const {
  if (!present_ || other.size() != size_) return false;
  for (size_t i = 0; i < size_; ++i)
    if ((*this)[i] != other[i]) return false;
  return true;
}

std::u16string Text::ToUtf16() const {
  std::u16string out(size_, u'\0');
  for (size_t i = 0; i < size_; ++i) out[i] = (*this)[i];
  return out;
}

}  // namespace rapi::wire
