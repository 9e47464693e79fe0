// The catalogue's UTF-8 check, byte sequence by byte sequence, against the verdict of iconv
// that it replaced.

#include <gtest/gtest.h>

#include "catalogue/xml_helper.h"
#include "ce/code_page.h"
#include "ce/temp_dir.h"

namespace installer {
namespace {

TEST(CatalogueUtf8, WellFormedSequencesOnlyAsIconvJudges) {
  struct Case {
    const char* what;
    std::string bytes;
    bool wellFormed;
  } cases[] = {
      {"two bytes", "\xD0\x9C\xD0\xBE", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9D\x84\x9E", true},
      {"last code point", "\xF4\x8F\xBF\xBF", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"overlong two bytes", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x9F\xBF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past the last code point", "\xF4\x90\x80\x80", false},
      {"no such lead", "\xF5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"cut short", "\xE2\x82", false},
      {"ASCII in the middle", "\xE2\x41\xAC", false},
      {"0xFF", "\xFF", false},
  };
  ce::TextConverter iconv("UTF-8", "UTF-16LE");
  ce::testing::TempDir dir;
  for (const Case& c : cases) {
    // Long ASCII runs on either side, so the sequence sits across the check's word boundaries.
    for (size_t pad = 0; pad < 8; ++pad) {
      SCOPED_TRACE(std::string(c.what) + ", pad " + std::to_string(pad));
      std::string name = std::string(pad, 'a') + c.bytes + "bcdefghijk";
      std::string file = "<?xml version=\"1.0\" encoding=\"utf-8\"?><MenuRes><ComboBoxBrend><Item name=\"" + name +
                         "\"/></ComboBoxBrend><BannerList/></MenuRes>";
      ASSERT_EQ(iconv.Convert(file).has_value(), c.wellFormed) << "iconv differs";
      CatalogueResult r = ReadBrendModels(dir.Write("Resources/MenuRes.xml", file), nullptr);
      EXPECT_EQ(r.ok, c.wellFormed);
      if (!c.wellFormed) {
        EXPECT_EQ(r.error, kCatalogueMissingText);
      }
    }
  }
  // A sequence cut off by the end of the file.
  EXPECT_FALSE(ReadBannerList(dir.Write("Resources/MenuRes.xml", "<MenuRes><BannerList/></MenuRes>\xD0")).ok);
  EXPECT_FALSE(ReadBannerList(dir.Write("Resources/MenuRes.xml", "\xEF\xBB\xBF<MenuRes a=\"\xC0\xAF\"><BannerList/></MenuRes>")).ok)
      << "UTF-8 with a byte order mark is checked too";
}

}  // namespace
}  // namespace installer
