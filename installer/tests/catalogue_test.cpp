/*
 * Writes small catalogues to a temporary folder, reads them back and compares the makers, model
 * rows, banner rows and error texts with expected values. Most tests build their text with
 * Catalogue() or WithDoctype() and pass it to ReadBoth(), which reads the models and the banners
 * separately and then both at once. Each case that goes through ReadBoth() therefore also checks
 * that the combined reader agrees with the two single ones. Makers arrive through a callback while
 * rows come back in the result, so the tests check the two apart.
 */
#include "catalogue/xml_helper.h"

#include <gtest/gtest.h>

#include "ce/code_page.h"
#include "ce/temp_dir.h"

namespace installer {
namespace {

using Rows = TwouArray;
using Names = std::vector<std::string>;

// What the two single readers gave for one file. The makers are kept beside the model table
// because an Item without models appears among the makers and in no row.
struct Read {
  CatalogueResult models;
  Names makers;
  CatalogueResult banners;
};

// Writes the bytes unchanged, so a case may hold any encoding or broken text. The comparisons use
// EXPECT because gtest's ASSERT macros need a function that returns void. A disagreement between
// the readers is thus reported and the result still goes back to the caller.
Read ReadBoth(const ce::testing::TempDir& dir, const std::string& bytes) {
  auto path = dir.Write("Resources/MenuRes.xml", bytes);
  Read r;
  r.models = ReadBrendModels(path, [&](const std::string& m) { r.makers.push_back(m); });
  r.banners = ReadBannerList(path);
  // Start-up reads both tables at once: the same rows, makers and failures.
  Names makers;
  // The second list is separate, so that makers reported twice or in another order by the combined
  // reader show up as a difference.
  CatalogueTables once = ReadCatalogueTables(path, [&](const std::string& m) { makers.push_back(m); });
  EXPECT_EQ(makers, r.makers);
  // The pairs hold pointers, so the loop compares the results in place without copying their
  // tables. Error texts are compared as well, so both ways of reading must fail for the same
  // reason.
  for (auto [one, two] : {std::pair{&once.models, &r.models}, std::pair{&once.banners, &r.banners}}) {
    EXPECT_EQ(one->ok, two->ok);
    EXPECT_EQ(one->error, two->error);
    EXPECT_EQ(one->table, two->table);
  }
  return r;
}

// The default banner list keeps the banner read successful in tests that are only about models. A
// test that wants no BannerList at all passes an empty second argument.
std::string Catalogue(const std::string& brends, const std::string& banners = "<BannerList TimeShow=\"5\"/>") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MenuRes>\n<ComboBoxBrend>" + brends + "</ComboBoxBrend>\n" +
         banners + "\n</MenuRes>\n";
}

// The same with a document type that declares `declarations`.
std::string WithDoctype(const std::string& declarations, const std::string& brends) {
  // The document type has to stand between the XML declaration and the root element, so it is
  // inserted just before the first "<MenuRes>". Catalogue() puts that tag into its text each time,
  // so the search finds it.
  std::string text = Catalogue(brends);
  size_t body = text.find("<MenuRes>");
  return text.substr(0, body) + "<!DOCTYPE MenuRes [" + declarations + "]>\n" + text.substr(body);
}

// The first column of a row is the maker read most recently, not necessarily the name of the
// enclosing Item. An Item without a name reports no maker, and its models go under the one before
// it; with none before, the column is empty. In the case with "Name" and "distrPatch" the model
// still gives a row, but all three of its values are empty.
TEST(ReadBrendModels, MakersAndModelsInDocumentOrder) {
  struct Case {
    const char* what;
    std::string brends;
    Names makers;
    Rows models;
  } cases[] = {
      {"no Item", "", {}, {}},
      {"two makers, several models",
       R"(<Item name="Kestrel"><ComboBoxModel name="K-10" DistrPatch="k10"/><ComboBoxModel name="K 20" DistrPatch="k20"/></Item>
          <Item name="Вектор"><ComboBoxModel name="В-1" DistrPatch="v1"/></Item>)",
       {"Kestrel", "Вектор"},
       {{"Kestrel", "K-10", "k10"}, {"Kestrel", "K 20", "k20"}, {"Вектор", "В-1", "v1"}}},
      {"Item without models adds only the maker", R"(<Item name="Lone"/>)", {"Lone"}, {}},
      {"equal names stay two entries",
       R"(<Item name="Twin"><ComboBoxModel name="A" DistrPatch="a"/></Item><Item name="Twin"><ComboBoxModel name="B" DistrPatch="b"/></Item>)",
       {"Twin", "Twin"},
       {{"Twin", "A", "a"}, {"Twin", "B", "b"}}},
      {"no DistrPatch leaves the folder empty", R"(<Item name="M"><ComboBoxModel name="X"/></Item>)", {"M"},
       {{"M", "X", ""}}},
      {"attribute order and extra attributes do not matter",
       R"(<Item name="M"><ComboBoxModel id="7" DistrPatch="dx" color="red" name="X"/></Item>)", {"M"},
       {{"M", "X", "dx"}}},
      {"names differing in case are not recognised",
       R"(<Item Name="Upper"><ComboBoxModel Name="X" distrPatch="dx"/></Item>)", {}, {{"", "", ""}}},
      {"Item without a name keeps the maker read before it",
       R"(<Item name="First"/><Item><ComboBoxModel name="X" DistrPatch="dx"/></Item>)", {"First"},
       {{"First", "X", "dx"}}},
      {"values are taken untrimmed", R"(<Item name=" Padded "><ComboBoxModel name=" X " DistrPatch="d "/></Item>)",
       {" Padded "}, {{" Padded ", " X ", "d "}}},
      {"elements off the path are ignored",
       R"(<Item name="M"><Group><ComboBoxModel name="Deep" DistrPatch="d"/></Group><comboboxmodel name="lower" DistrPatch="l"/></Item><item name="lower"/>)",
       {"M"}, {}},
  };
  // Each case gets its own folder, so no file is left over from the case before.
  for (const Case& c : cases) {
    ce::testing::TempDir dir;
    Read r = ReadBoth(dir, Catalogue(c.brends));
    ASSERT_TRUE(r.models.ok) << c.what << ": " << r.models.error;
    EXPECT_EQ(r.makers, c.makers) << c.what;
    EXPECT_EQ(r.models.table, c.models) << c.what;
  }
}

// Entities that the catalogue declares itself are read as their text.
TEST(ReadBrendModels, DeclaredEntitiesAreReplaced) {
  // Replacement is nested: k contains a reference to m, so "&k;" becomes "Модель К". The
  // predefined "&amp;" keeps working beside the declared entities and gives "d&m".
  ce::testing::TempDir dir;
  Read r = ReadBoth(dir, WithDoctype("<!ENTITY m \"Модель\"><!ENTITY k \"&m; К\">",
                                     R"(<Item name="&k;"><ComboBoxModel name="&m; 1" DistrPatch="d&amp;m"/></Item>)"));
  ASSERT_TRUE(r.models.ok) << r.models.error;
  EXPECT_EQ(r.makers, (Names{"Модель К"}));
  EXPECT_EQ(r.models.table, (Rows{{"Модель К", "Модель 1", "d&m"}}));
  EXPECT_TRUE(r.banners.ok);
}

// With another root element nothing lies on the expected path, and the two readers answer
// differently. No makers is a valid, empty result for the models, whereas a missing BannerList is
// an error for the banners.
TEST(ReadBrendModels, OnlyTheCataloguePathCounts) {
  ce::testing::TempDir dir;
  Read r = ReadBoth(dir, R"(<Other><ComboBoxBrend><Item name="M"/></ComboBoxBrend><BannerList/></Other>)");
  EXPECT_TRUE(r.models.ok);
  EXPECT_TRUE(r.makers.empty());
  EXPECT_FALSE(r.banners.ok);
  EXPECT_EQ(r.banners.error, kCatalogueInvalidText);
}

// Banner values are taken by position, not by attribute name: c="s" b="t" a="u" gives the row s,
// t, u. The timing row exists only when TimeShow is the first attribute of the list. With id="x"
// before it, the first banner becomes row 0, so code using the table cannot take for granted that
// row 0 holds the time.
TEST(ReadBannerList, TimingRowThenBannersWithThreeAttributes) {
  struct Case {
    const char* what;
    std::string banners;
    Rows table;
  } cases[] = {
      {"timing row and banners",
       R"(<BannerList TimeShow="7"><Banner a="1.bmp" b="1h.bmp" c="http://one"/><Banner x="2.bmp" y="2h.bmp" z="http://two"/></BannerList>)",
       {{"7", "", ""}, {"1.bmp", "1h.bmp", "http://one"}, {"2.bmp", "2h.bmp", "http://two"}}},
      {"banners with two or four attributes are skipped without a gap",
       R"(<BannerList TimeShow="3"><Banner a="1" b="2"/><Banner a="p" b="q" c="r"/><Banner a="1" b="2" c="3" d="4"/><Banner c="s" b="t" a="u"/></BannerList>)",
       {{"3", "", ""}, {"p", "q", "r"}, {"s", "t", "u"}}},
      {"no banners: only the timing row", R"(<BannerList TimeShow="10"/>)", {{"10", "", ""}}},
      {"a second BannerList is ignored",
       R"(<BannerList TimeShow="1"><Banner a="a" b="b" c="c"/></BannerList><BannerList TimeShow="2"><Banner a="x" b="y" c="z"/></BannerList>)",
       {{"1", "", ""}, {"a", "b", "c"}}},
      {"TimeShow counts only as the first attribute", R"(<BannerList id="x" TimeShow="4"><Banner a="a" b="b" c="c"/></BannerList>)",
       {{"a", "b", "c"}}},
      {"timeshow in another case is not TimeShow", R"(<BannerList timeshow="4"/>)", {}},
      {"Banner outside the list is ignored", R"(<BannerList TimeShow="4"><Group><Banner a="a" b="b" c="c"/></Group></BannerList>)",
       {{"4", "", ""}}},
  };
  // The models part is left empty here, so only the banner element varies between cases.
  for (const Case& c : cases) {
    ce::testing::TempDir dir;
    Read r = ReadBoth(dir, Catalogue("", c.banners));
    ASSERT_TRUE(r.banners.ok) << c.what << ": " << r.banners.error;
    EXPECT_EQ(r.banners.table, c.table) << c.what;
  }
}

// One text covers a file that cannot be read as a well-formed document, and then both tables fail.
// The other covers a well-formed document without a BannerList directly under MenuRes, and then
// the models still succeed.
TEST(CatalogueFailures, TheTwoTextsForTheTwoFaults) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* modelsError;  // nullptr: reads fine
    const char* bannersError;
  } cases[] = {
      {"no BannerList", Catalogue(R"(<Item name="M"/>)", ""), nullptr, kCatalogueInvalidText},
      {"BannerList not under MenuRes", Catalogue(R"(<Item name="M"><BannerList/></Item>)", ""), nullptr,
       kCatalogueInvalidText},
      {"syntax error", "<MenuRes><ComboBoxBrend></MenuRes>", kCatalogueMissingText, kCatalogueMissingText},
      {"syntax error after a good start", Catalogue(R"(<Item name="M">)"), kCatalogueMissingText,
       kCatalogueMissingText},
      {"two root elements", "<MenuRes/><MenuRes/>", kCatalogueMissingText, kCatalogueMissingText},
      {"an attribute twice", Catalogue(R"(<Item name="A" name="B"/>)"), kCatalogueMissingText, kCatalogueMissingText},
      {"text after the root element", Catalogue("") + "trailing", kCatalogueMissingText, kCatalogueMissingText},
      {"an undefined entity", Catalogue(R"(<Item name="&foo;"/>)"), kCatalogueMissingText, kCatalogueMissingText},
      {"a raw < in an attribute", Catalogue(R"(<Item name="a<b"/>)"), kCatalogueMissingText, kCatalogueMissingText},
      {"a declaration after white space", " \n" + Catalogue(""), kCatalogueMissingText, kCatalogueMissingText},
      {"an external entity", WithDoctype("<!ENTITY e SYSTEM \"/etc/hostname\">", R"(<Item name="&e;"/>)"),
       kCatalogueMissingText, kCatalogueMissingText},
      {"empty file", "", kCatalogueMissingText, kCatalogueMissingText},
      {"bytes that are not UTF-8", Catalogue("<Item name=\"\xC0\xFF\"/>"), kCatalogueMissingText,
       kCatalogueMissingText},
      {"an encoding nobody knows",
       "<?xml version=\"1.0\" encoding=\"x-unknown-42\"?><MenuRes><BannerList/></MenuRes>", kCatalogueMissingText,
       kCatalogueMissingText},
  };
  for (const Case& c : cases) {
    ce::testing::TempDir dir;
    Read r = ReadBoth(dir, c.bytes);
    EXPECT_EQ(r.models.ok, c.modelsError == nullptr) << c.what;
    // A successful read must leave the error empty, so a stale text beside ok would fail here too.
    EXPECT_EQ(r.models.error, c.modelsError ? c.modelsError : "") << c.what;
    EXPECT_EQ(r.banners.ok, c.bannersError == nullptr) << c.what;
    EXPECT_EQ(r.banners.error, c.bannersError ? c.bannersError : "") << c.what;
    // A failed read must not have reported makers either. In "syntax error after a good start" the
    // maker M stands before the fault, so the callback may run only once the whole document has
    // been accepted.
    if (!r.models.ok) {
      EXPECT_TRUE(r.models.table.empty() && r.makers.empty()) << c.what;
    }
  }
}

// A folder given in place of the file fails with the same text as an absent file, and the combined
// reader puts that text into both results.
TEST(CatalogueFailures, MissingFileOrFolder) {
  ce::testing::TempDir dir;
  EXPECT_EQ(ReadBrendModels(dir / "absent.xml", nullptr).error, kCatalogueMissingText);
  EXPECT_EQ(ReadBannerList(dir.path()).error, kCatalogueMissingText);
  const CatalogueTables once = ReadCatalogueTables(dir / "absent.xml", nullptr);
  EXPECT_EQ(once.models.error, kCatalogueMissingText);
  EXPECT_EQ(once.banners.error, kCatalogueMissingText);
  // The catalogue's place is fixed relative to the folder given, and the path is formed even
  // though this test creates no such folder.
  EXPECT_EQ(CataloguePath("/opt/orvel"), std::filesystem::path("/opt/orvel/Resources/MenuRes.xml"));
}

// The encodings that real catalogue files come in.
TEST(CatalogueEncodings, ReadAsTheSameText) {
  // The body carries no declaration, so each case can put its own in front. Its text goes beyond
  // plain Cyrillic letters, with guillemets and "ё", which a conversion with the wrong table would
  // change.
  const std::string body =
      "<MenuRes><ComboBoxBrend><Item name=\"Сокол\"><ComboBoxModel name=\"С-10 «Про»\" DistrPatch=\"сокол\"/>"
      "</Item></ComboBoxBrend><BannerList TimeShow=\"5\"><Banner a=\"б.bmp\" b=\"бх.bmp\" c=\"http://ё\"/>"
      "</BannerList></MenuRes>";
  // A failed conversion is reported at once and yields an empty string, so the test goes on and
  // the case built from it fails as well.
  auto encode = [](const char* to, const std::string& text) -> std::string {
    ce::TextConverter converter("UTF-8", to);
    std::optional<std::string> bytes = converter.Convert(text);
    EXPECT_TRUE(bytes.has_value()) << to;
    return bytes.value_or("");
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"UTF-8 without declaration", body});
  cases.push_back({"UTF-8 with BOM", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body});
  // The byte order mark is added as raw bytes, outside the conversion; put through the converter,
  // those two bytes would not be valid UTF-8.
  cases.push_back({"UTF-16LE with BOM", "\xFF\xFE" + encode("UTF-16LE", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body)});
  // Without a mark, the byte order has to be recognised from the first bytes: "<" in UTF-16BE is
  // 00 3C.
  cases.push_back({"UTF-16BE without BOM", encode("UTF-16BE", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body)});
  // The declaration is ASCII, which is the same in Windows-1251, so only the body needs
  // converting.
  cases.push_back({"Windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n" + encode("CP1251", body)});
  cases.push_back({"Windows-1251 in single quotes", "<?xml version='1.0' encoding = 'WINDOWS-1251' ?>" + encode("CP1251", body)});
  // All six files must give exactly the same makers and rows, whatever bytes they were stored as.
  for (const Case& c : cases) {
    ce::testing::TempDir dir;
    Read r = ReadBoth(dir, c.bytes);
    ASSERT_TRUE(r.models.ok && r.banners.ok) << c.what;
    EXPECT_EQ(r.makers, Names{"Сокол"}) << c.what;
    EXPECT_EQ(r.models.table, (Rows{{"Сокол", "С-10 «Про»", "сокол"}})) << c.what;
    EXPECT_EQ(r.banners.table, (Rows{{"5", "", ""}, {"б.bmp", "бх.bmp", "http://ё"}})) << c.what;
  }
}

}  // namespace
}  // namespace installer
