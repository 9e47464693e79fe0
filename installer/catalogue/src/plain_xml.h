#pragma once
// A quick well-formedness check for the plain documents that catalogues nearly always are:
// UTF-8 without a byte order mark, no document type, element and attribute names of ASCII
// letters, digits, "_", "-" and "." without prefixes, the five predefined entities and
// character references. It answers only "well-formed": whatever it does not take at once
// (anything outside that shape, a fault included) is left to the full parser, whose verdict
// then stands. So it can never let through what the full parser refuses, only save its time.

#include <span>
#include <string>
#include <string_view>

namespace installer {

// The encodings a plain document may declare (lower case): its bytes are UTF-8 whatever it
// declares, having been converted from the declared encoding when that is not UTF-8.
inline constexpr int kPlainEncodingCount = 9;
extern const char* const kPlainEncodings[kPlainEncodingCount];

struct PlainAttribute {
  std::string_view name;
  std::string_view raw;  // between the quotes, as written
  bool asWritten = true;  // no reference, tab or line end in it: `raw` is the value itself
};

// The elements of a plain document as the check meets them: each start (its attributes with
// it) and its end, in document order. What they were told counts only once the whole document
// has been found well-formed.
class PlainEvents {
 public:
  virtual ~PlainEvents() = default;
  virtual void Start(std::string_view name, std::span<const PlainAttribute> attributes) = 0;
  virtual void End() = 0;
};

// True when `utf8` (well-formed UTF-8) is a well-formed plain document; false says nothing.
bool PlainDocumentWellFormed(std::string_view utf8, PlainEvents* events = nullptr);

// An attribute's value as an XML reader sees it: references replaced, each line end or tab a
// space. `raw` must come from a document that the check took.
std::string PlainAttributeValue(std::string_view raw);

}  // namespace installer
