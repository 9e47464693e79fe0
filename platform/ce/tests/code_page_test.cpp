#include "ce/code_page.h"

#include <gtest/gtest.h>

#include "ce/temp_dir.h"

namespace {

using ce::ConversionStatus;

// "Привет" in Windows-1251.
const std::string kPrivet1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";

TEST(CodePageTest, DefaultsToWindows1251AndFollowsCeAcp) {
  {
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
  size_t written = 99;
  std::string_view text = "Привет";
  EXPECT_EQ(converter.Convert(text, out, &written), ConversionStatus::OutputTooSmall);
  EXPECT_EQ(written, 0u);

  char big[16];
  EXPECT_EQ(converter.Convert(text, big, &written), ConversionStatus::Ok);
  EXPECT_EQ(std::string(big, written), kPrivet1251);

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
  ce::testing::ScopedEnv acp("CE_ACP", "NO-SUCH-CODE-PAGE");
  EXPECT_EQ(ce::AnsiToUtf8("x"), std::nullopt);
}

}  // namespace
