#include "plain_xml.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace installer {
namespace {

// Beyond these a document goes to the full parser, whose own limits then apply.
constexpr size_t kLongestName = 1000;
constexpr size_t kLongestRun = 1 << 20;  // text or attribute value without markup
constexpr size_t kDeepest = 10000;

}  // namespace

const char* const kPlainEncodings[kPlainEncodingCount] = {
    "utf-8", "utf8", "windows-1251", "windows-1252", "cp1251", "koi8-r", "iso-8859-1", "iso-8859-5", "us-ascii"};

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

struct NameChars {
  bool table[256] = {};
  constexpr NameChars() {
    for (int c = 0; c < 256; ++c)
      table[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9') || c == '-' || c == '.';
  }
};
constexpr NameChars kNameChars;
bool IsNameChar(char c) { return kNameChars.table[static_cast<unsigned char>(c)]; }

// Words of eight bytes with a byte below 0x20, or equal to `a`, `b` or `c`: where a run of
// ordinary characters ends (bytes of 0x80 and up never match, as in UTF-8 sequences).
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
inline uint64_t HasZero(uint64_t x) { return (x - kOnes) & ~x & kHighs; }
inline uint64_t Stops(uint64_t x, char a, char b, char c) {
  return ((x - 0x20 * kOnes) & ~x & kHighs) | HasZero(x ^ (uint8_t(a) * kOnes)) | HasZero(x ^ (uint8_t(b) * kOnes)) |
         HasZero(x ^ (uint8_t(c) * kOnes)) | HasZero(x ^ (0xEF * kOnes));
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

class PlainReader {
 public:
  PlainReader(std::string_view text, PlainEvents* events)
      : p_(text.data()), end_(text.data() + text.size()), events_(events) {}

  bool Document() {
    if (Starts("<?xml") && !Declaration()) return false;
    bool rooted = false;
    for (;;) {
      SkipSpace();
      if (p_ == end_) return rooted;
      if (*p_ != '<') return false;  // text outside the root element
      if (Starts("<!--")) {
        if (!Comment()) return false;
      } else if (Starts("<?")) {
        if (!Instruction()) return false;
      } else if (rooted || !Element()) {
        return false;  // a second root, a document type, or a fault
      } else {
        rooted = true;
      }
    }
  }

 private:
  bool Starts(std::string_view s) const {
    return static_cast<size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }
  bool Take(std::string_view s) {
    if (!Starts(s)) return false;
    p_ += s.size();
    return true;
  }
  bool SkipSpace() {
    const char* from = p_;
    while (p_ < end_ && IsSpace(*p_)) ++p_;
    return p_ != from;
  }
  bool Name(std::string_view* name) {
    const char* from = p_;
    if (p_ == end_ || !IsNameStart(*p_)) return false;
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    *name = std::string_view(from, static_cast<size_t>(p_ - from));
    // A prefix, or a letter beyond ASCII, is the full parser's to judge.
    return name->size() <= kLongestName && (p_ == end_ || (*p_ != ':' && static_cast<unsigned char>(*p_) < 0x80));
  }
  // Names beginning with "xml" in any case are reserved.
  static bool Reserved(std::string_view name) {
    return name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l';
  }

  // version="1.0", an encoding iconv or UTF-8 gave us, standalone; in that order, as XML has.
  bool Declaration() {
    p_ += 5;
    if (!SkipSpace() || !Take("version") || !Equals() || !Quoted({"1.0"})) return false;
    bool spaced = SkipSpace();
    if (spaced && Starts("encoding")) {
      p_ += 8;
      if (!Equals() || !EncodingName()) return false;
      spaced = SkipSpace();
    }
    if (spaced && Starts("standalone")) {
      p_ += 10;
      if (!Equals() || !Quoted({"yes", "no"})) return false;
      SkipSpace();
    }
    return Take("?>");
  }
  bool Equals() {
    SkipSpace();
    if (!Take("=")) return false;
    SkipSpace();
    return true;
  }
  bool Quoted(std::initializer_list<std::string_view> choices) {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char quote = *p_++;
    for (std::string_view choice : choices) {
      if (Starts(choice) && static_cast<size_t>(end_ - p_) > choice.size() && p_[choice.size()] == quote) {
        p_ += choice.size() + 1;
        return true;
      }
    }
    return false;
  }
  bool EncodingName() {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char quote = *p_++;
    const char* from = p_;
    if (p_ == end_ || !((*p_ | 0x20) >= 'a' && (*p_ | 0x20) <= 'z')) return false;
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    std::string name(from, p_);
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // Only names that a catalogue comes in and libxml2 takes for text already in UTF-8.
    bool known = false;
    for (const char* plain : kPlainEncodings) known = known || name == plain;
    if (!known) return false;
    return Take(std::string_view(&quote, 1));
  }

  bool Comment() {
    p_ += 4;
    for (;;) {
      const char* dash = static_cast<const char*>(std::memchr(p_, '-', static_cast<size_t>(end_ - p_)));
      if (dash == nullptr || !Characters(p_, dash)) return false;
      p_ = dash;
      if (Starts("--")) {
        if (!Take("-->")) return false;  // "--" inside, or "--->"
        return true;
      }
      ++p_;
    }
  }
  bool Instruction() {
    p_ += 2;
    std::string_view target;
    if (!Name(&target) || Reserved(target)) return false;
    if (Take("?>")) return true;
    if (!SkipSpace()) return false;
    const char* close = static_cast<const char*>(memmem(p_, static_cast<size_t>(end_ - p_), "?>", 2));
    if (close == nullptr || !Characters(p_, close)) return false;
    p_ = close + 2;
    return true;
  }
  // Nothing between from and to that is no XML character (the text is UTF-8 already).
  static bool Characters(const char* from, const char* to) {
    for (const char* c = from; c < to; ++c) {
      const auto byte = static_cast<unsigned char>(*c);
      if (byte < 0x20 && !IsSpace(*c)) return false;
      // U+FFFE and U+FFFF
      if (byte == 0xEF && to - c >= 3 && static_cast<unsigned char>(c[1]) == 0xBF &&
          (static_cast<unsigned char>(c[2]) & 0xFE) == 0xBE)
        return false;
    }
    return true;
  }

  // "&lt;" and the others, or a character reference to an XML character.
  bool Reference() {
    ++p_;
    if (Take("lt;") || Take("gt;") || Take("amp;") || Take("apos;") || Take("quot;")) return true;
    if (!Take("#")) return false;
    const bool hex = Take("x");
    uint32_t value = 0;
    int digits = 0;
    for (; p_ < end_ && *p_ != ';'; ++p_, ++digits) {
      const char c = *p_;
      int digit = c >= '0' && c <= '9' ? c - '0' : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
      if (digit < 0 || digits >= 7) return false;
      value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    if (digits == 0 || !Take(";")) return false;
    return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
           (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  }

  // Moves to the next byte that is below 0x20 or one of a, b, c or 0xEF, eight at a time.
  void RunTo(char a, char b, char c) {
    for (uint64_t word; end_ - p_ >= 8; p_ += 8) {
      std::memcpy(&word, p_, sizeof word);
      if (Stops(word, a, b, c) != 0) break;
    }
    while (p_ < end_) {
      const char x = *p_;
      if (static_cast<unsigned char>(x) < 0x20 || x == a || x == b || x == c || static_cast<unsigned char>(x) == 0xEF) return;
      ++p_;
    }
  }
  // At a stop of RunTo that is neither markup nor a reference: an allowed space or character.
  bool PassOrdinary() {
    const char* next = p_ + 1;
    if (static_cast<unsigned char>(*p_) == 0xEF) next = p_ + std::min<ptrdiff_t>(3, end_ - p_);
    if (!Characters(p_, next)) return false;
    p_ = next;
    return true;
  }

  bool AttributeValue(PlainAttribute* attribute) {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char quote = *p_++;
    const char* from = p_;
    for (;;) {
      RunTo(quote, '<', '&');
      if (p_ == end_ || *p_ == '<' || static_cast<size_t>(p_ - from) > kLongestRun) return false;
      if (*p_ == quote) {
        attribute->raw = std::string_view(from, static_cast<size_t>(p_ - from));
        ++p_;
        return true;
      }
      // Only 0xEF (the lead of U+FFFE and U+FFFF) stays as written among the stops.
      if (static_cast<unsigned char>(*p_) != 0xEF) attribute->asWritten = false;
      if (*p_ == '&' ? !Reference() : !PassOrdinary()) return false;
    }
  }

  // A start tag with its attributes; the element's content follows when it is not empty.
  bool Element() {
    std::vector<std::string_view> open;
    for (;;) {
      // At "<" of a start tag.
      ++p_;
      std::string_view name;
      if (!Name(&name)) return false;
      std::vector<PlainAttribute>& seen = attributes_;
      seen.clear();
      for (;;) {
        const bool spaced = SkipSpace();
        if (p_ == end_) return false;
        if (*p_ == '/' && Take("/>")) {
          if (events_ != nullptr) {
            events_->Start(name, seen);
            events_->End();
          }
          break;
        }
        if (*p_ == '>') {
          ++p_;
          if (open.size() >= kDeepest) return false;
          open.push_back(name);
          if (events_ != nullptr) events_->Start(name, seen);
          break;
        }
        PlainAttribute attribute;
        if (!spaced || !Name(&attribute.name) || Reserved(attribute.name)) return false;
        for (const PlainAttribute& before : seen)
          if (before.name == attribute.name) return false;
        if (!Equals() || !AttributeValue(&attribute)) return false;
        seen.push_back(attribute);
      }
      // Content up to the next start tag, or the end of the element.
      for (;;) {
        if (open.empty()) return true;
        const char* from = p_;
        RunTo('<', '&', ']');
        if (p_ == end_ || static_cast<size_t>(p_ - from) > kLongestRun) return false;
        if (*p_ == '&') {
          if (!Reference()) return false;
        } else if (*p_ == ']') {
          if (Starts("]]>")) return false;
          ++p_;
        } else if (*p_ != '<') {
          if (!PassOrdinary()) return false;
        } else if (end_ - p_ >= 2 && IsNameStart(p_[1])) {
          break;  // the next start tag
        } else if (Starts("</")) {
          p_ += 2;
          std::string_view closing;
          if (!Name(&closing) || closing != open.back()) return false;
          SkipSpace();
          if (!Take(">")) return false;
          open.pop_back();
          if (events_ != nullptr) events_->End();
        } else if (Starts("<!--")) {
          if (!Comment()) return false;
        } else if (Starts("<![CDATA[")) {
          p_ += 9;
          const char* close = static_cast<const char*>(memmem(p_, static_cast<size_t>(end_ - p_), "]]>", 3));
          if (close == nullptr || !Characters(p_, close)) return false;
          p_ = close + 3;
        } else if (Starts("<?")) {
          if (!Instruction()) return false;
        } else {
          break;  // the next start tag
        }
      }
    }
  }

  const char* p_;
  const char* end_;
  PlainEvents* events_;
  std::vector<PlainAttribute> attributes_;
};

}  // namespace

bool PlainDocumentWellFormed(std::string_view utf8, PlainEvents* events) {
  return PlainReader(utf8, events).Document();
}

std::string PlainAttributeValue(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  for (size_t at = 0; at < raw.size();) {
    const char c = raw[at];
    if (c == '\r') {
      value.push_back(' ');
      at += at + 1 < raw.size() && raw[at + 1] == '\n' ? 2u : 1u;
    } else if (c == '\n' || c == '\t') {
      value.push_back(' ');
      ++at;
    } else if (c != '&') {
      value.push_back(c);
      ++at;
    } else {
      // The check let through only the five names and character references.
      const size_t end = raw.find(';', at);
      const std::string_view name = raw.substr(at + 1, end - at - 1);
      at = end + 1;
      if (name == "lt") value.push_back('<');
      else if (name == "gt") value.push_back('>');
      else if (name == "amp") value.push_back('&');
      else if (name == "apos") value.push_back('\'');
      else if (name == "quot") value.push_back('"');
      else {
        const bool hex = name.size() > 1 && name[1] == 'x';
        uint32_t code = 0;
        for (char d : name.substr(hex ? 2 : 1))
          code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
        AppendUtf8(code, &value);
      }
    }
  }
  return value;
}

}  // namespace installer
