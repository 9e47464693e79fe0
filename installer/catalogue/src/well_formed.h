#pragma once
// The catalogue read as XML 1.0 says, before pugixml (which forgives much) sees it: libxml2
// parses it strictly, so a repeated attribute, text after the root element, an undefined
// entity, a raw "<" in an attribute value or a declaration after white space all make the
// file not well-formed. Entities that the document declares itself are replaced, up to a few
// times the file's size for all references together (a catalogue whose entities expand further
// is refused); external entities and DTDs are never loaded (a catalogue that declares one is
// refused).

#include <optional>
#include <string>
#include <string_view>

namespace installer {

// `bytes`: the document as it goes to pugixml; `utf8`: true when they are UTF-8 whatever the
// declaration says (an 8-bit file already converted), false when the parser is to detect the
// encoding (UTF-16 or UTF-32, with or without a byte order mark).
// Nothing when not well-formed. Otherwise the text for pugixml: empty when `bytes` serve as
// they are, or, when the document declares entities, the document in UTF-8 with them replaced.
// A plain document (plain_xml.h) is taken without the full parse.
std::optional<std::string> CheckWellFormed(std::string_view bytes, bool utf8);

// The same by libxml2 alone, whatever the document.
std::optional<std::string> CheckWellFormedByParser(std::string_view bytes, bool utf8);

}  // namespace installer
