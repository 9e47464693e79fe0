/*
 * Tests the code page conversions that follow CE_ACP, the reusable TextConverter beneath explicit
 * encoding names, and the direct UTF-8/UTF-16 functions. The first tests use fixed samples with
 * known results. The fixture at the end instead takes iconv as the reference and compares results
 * over large generated ranges, so a failure there means the two disagree on some input.
 */
#include "ce/code_page.h"

#include <gtest/gtest.h>

#include "ce/temp_dir.h"

namespace {

using ce::ConversionStatus;

// "Привет" in Windows-1251.
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";

TEST(CodePageTest, DefaultsToWindows1251AndFollowsCeAcp) {
  {
    // An empty value must count as no choice, giving the default code page.
    ce::testing::ScopedEnv acp("CE_ACP", "");
    EXPECT_EQ(ce::AnsiCodePageName(), "CP1251");
    EXPECT_EQ(ce::AnsiToUtf8(kPrivet1251), "Привет");
    EXPECT_EQ(ce::Utf8ToAnsi("Привет"), kPrivet1251);
  }
  {
    ce::testing::ScopedEnv acp("CE_ACP", "CP1252");
    EXPECT_EQ(ce::AnsiToUtf8("caf\xE9"), "café");
    EXPECT_EQ(ce::Utf8ToAnsi("Привет"), std::nullopt) << "Cyrillic has no place in CP1252";
  }
}

TEST(CodePageTest, UnconvertibleInputIsReportedNotMangled) {
  ce::testing::ScopedEnv acp("CE_ACP", "CP1251");
  EXPECT_EQ(ce::AnsiToUtf8("ok\x98"), std::nullopt) << "0x98 is unassigned in Windows-1251";
  EXPECT_EQ(ce::Utf8ToAnsi("\xFF\xFE broken"), std::nullopt);
  EXPECT_EQ(ce::Utf8ToAnsi("日本"), std::nullopt);
  EXPECT_EQ(ce::Utf8ToUtf16("\xC3"), std::nullopt) << "truncated sequence";
  EXPECT_EQ(ce::Utf16ToUtf8(std::u16string(1, u'\xD800')), std::nullopt) << "lone surrogate";
}

TEST(CodePageTest, WideTextRoundTrips) {
  ce::testing::ScopedEnv acp("CE_ACP", "CP1251");
  EXPECT_EQ(ce::Utf8ToUtf16("Scanner Setting"), u"Scanner Setting");
  // The emoji lies above U+FFFF, so it takes four bytes in UTF-8 and a surrogate pair in UTF-16.
  EXPECT_EQ(ce::Utf8ToUtf16("Привет 😀"), u"Привет 😀");
  EXPECT_EQ(ce::Utf16ToUtf8(u"Привет 😀"), "Привет 😀");
  EXPECT_EQ(ce::AnsiToUtf16(kPrivet1251), u"Привет");
  EXPECT_EQ(ce::Utf16ToAnsi(u"Привет"), kPrivet1251);
  EXPECT_EQ(ce::Utf8ToUtf16(""), u"");
}

TEST(TextConverterTest, FixedBufferReportsShortOutputAndIsReusable) {
  ce::TextConverter converter("UTF-8", "CP1251");
  ASSERT_TRUE(converter.Valid());
  char out[4];
  // Starts at a value no conversion here yields, so the zero checked below must have been written
  // by the failed call.
  size_t written = 99;
  std::string_view text = "Привет";
  // Six Cyrillic letters need six bytes in CP1251 and only four are offered.
  EXPECT_EQ(converter.Convert(text, out, &written), ConversionStatus::OutputTooSmall);
  EXPECT_EQ(written, 0u);

  char big[16];
  EXPECT_EQ(converter.Convert(text, big, &written), ConversionStatus::Ok);
  EXPECT_EQ(std::string(big, written), kPrivet1251);

  // A refused input must leave no state behind: the same converter has to handle the next text
  // correctly.
  EXPECT_EQ(converter.Convert(std::string_view("\xFF"), big, &written),
            ConversionStatus::InvalidInput);
  EXPECT_EQ(converter.Convert(std::string_view("Да"), big, &written), ConversionStatus::Ok);
  EXPECT_EQ(std::string(big, written), "\xC4\xE0");
}

TEST(TextConverterTest, UnknownEncodingIsUnsupported) {
  ce::TextConverter converter("UTF-8", "NO-SUCH-CODE-PAGE");
  EXPECT_FALSE(converter.Valid());
  char out[8];
  size_t written = 0;
  EXPECT_EQ(converter.Convert(std::string_view("x"), out, &written),
            ConversionStatus::Unsupported);
  // The convenience functions report an unknown code page as nullopt, just as they do
  // unconvertible text.
  ce::testing::ScopedEnv acp("CE_ACP", "NO-SUCH-CODE-PAGE");
  EXPECT_EQ(ce::AnsiToUtf8("x"), std::nullopt);
}

}  // namespace

// The direct UTF-8/UTF-16 conversions must say what iconv says, byte for byte and refusal for
// refusal: every one- and two-byte sequence, every three-byte lead with every second byte,
// every four-byte lead with every second byte, each also cut short; and every UTF-16 unit
// alone, before a low surrogate and after a high one.
class UnicodeFormsTest : public ::testing::Test {
 protected:
  // The units are put together from low and high byte by hand, so the result does not depend on
  // the byte order of the machine.
  std::optional<std::u16string> IconvToUtf16(std::string_view utf8) {
    size_t written = 0;
    if (toUtf16_.Convert(utf8, wide_, &written) != ConversionStatus::Ok) return std::nullopt;
    std::u16string text(written / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(wide_[2 * i]) |
                                      (static_cast<unsigned char>(wide_[2 * i + 1]) << 8));
    return text;
  }
  std::optional<std::string> IconvToUtf8(std::u16string_view utf16) {
    std::string bytes;
    for (char16_t unit : utf16) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    size_t written = 0;
    if (toUtf8_.Convert(bytes, narrow_, &written) != ConversionStatus::Ok) return std::nullopt;
    return std::string(narrow_, written);
  }
  // ASSERT_EQ leaves only this helper, so the calling loop goes on and reports further mismatches
  // too.
  void ExpectSameAsIconv(const std::string& utf8) {
    ASSERT_EQ(ce::Utf8ToUtf16(utf8), IconvToUtf16(utf8)) << ::testing::PrintToString(utf8);
  }
  void ExpectSameAsIconv(const std::u16string& utf16) {
    ASSERT_EQ(ce::Utf16ToUtf8(utf16), IconvToUtf8(utf16)) << ::testing::PrintToString(utf16);
  }

  // Naming the byte order keeps iconv from adding a byte order mark, which the direct functions do
  // not write either.
  ce::TextConverter toUtf16_{"UTF-8", "UTF-16LE"};
  ce::TextConverter toUtf8_{"UTF-16LE", "UTF-8"};
  // Must hold the longest sample: 11 input bytes become at most 22 here. A short buffer would look
  // like a refusal, since the helpers turn any status but Ok into nullopt.
  char wide_[64];
  char narrow_[64];
};

TEST_F(UnicodeFormsTest, Utf8ConvertsAndFailsAsIconvDoes) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string pair{static_cast<char>(a), static_cast<char>(b)};
      ExpectSameAsIconv(pair);
      // Below E0 no lead takes more than one further byte, so the pair alone has covered it.
      if (a < 0xE0) continue;
      // After F1 80, one 80 is still cut short and two complete the character; after E1 80, one
      // completes it and the second is a stray. 41 and C0 break the sequence. The leading "x" puts
      // the error after a valid character.
      for (std::string tail : {"\x80", "\xBF", "\x80\x80", "\xBF\xBF", "\x41", "\xC0", "\x80\x41"}) {
        ExpectSameAsIconv("x" + pair + tail);
      }
    }
    ExpectSameAsIconv(std::string(1, static_cast<char>(a)));
  }
  // The literal is split because the B of "BOM" would otherwise be read as part of the hex escape.
  ExpectSameAsIconv(std::string("\xEF\xBB\xBF" "BOM kept", 11));
  // The explicit length carries the text past the NUL.
  ExpectSameAsIconv(std::string("nul\0inside", 10));
}

TEST_F(UnicodeFormsTest, Utf16ConvertsAndFailsAsIconvDoes) {
  // The counter is wider than a unit: a char16_t would wrap from FFFF to 0 and the loop would not
  // end.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    char16_t u = static_cast<char16_t>(unit);
    ExpectSameAsIconv(std::u16string{u});
    ExpectSameAsIconv(std::u16string{u, u'\xDC00'});
    ExpectSameAsIconv(std::u16string{u'\xD800', u});
    // The final "a" shows whether conversion resumes at the right unit after a pair; DBFF with
    // DFFF also reaches U+10FFFF, the highest code point.
    ExpectSameAsIconv(std::u16string{u'\xDBFF', u, u'a'});
  }
}
