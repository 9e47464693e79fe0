// The quick check of plain catalogues against libxml2: it takes the catalogues that real files
// are, and it never takes a document that libxml2 refuses, however the document is damaged.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/xml_helper.h"
#include "ce/temp_dir.h"
#include "plain_xml.h"
#include "utf8_check.h"
#include "well_formed.h"

namespace installer {
namespace {

using Names = std::vector<std::string>;

// The static list is built once and handed out by reference; the mutation test copies an entry
// before it damages it. A document added here has to be one that both checks accept, since the
// first test asks both about each entry. It also becomes one more starting point for 20,000 rounds
// of damage.
const std::vector<std::string>& Plain() {
  static const std::vector<std::string> documents = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MenuRes>\n<ComboBoxBrend><Item name=\"Сокол\">"
      "<ComboBoxModel name=\"С-10 «Про»\" DistrPatch=\"sokol\"/></Item></ComboBoxBrend>\n"
      "<BannerList TimeShow=\"5\"><Banner a=\"1.bmp\" b=\"2.bmp\" c=\"http://x/?a=1&amp;b=2\"/></BannerList>\n"
      "</MenuRes>\n",
      "<?xml version='1.0' encoding='windows-1251' standalone='yes' ?><MenuRes/>",
      "<MenuRes a='&lt;&gt;&amp;&apos;&quot;&#65;&#x416;&#x1F600;'>text &#10; ]] > <![CDATA[ <&> ]]>"
      "<!-- a - comment --><?pi some data?><?pi?>\t\r\n</MenuRes >\n<!-- after -->\n<?after ?>  ",
      "<a><b><c x=\"1\" y=\"2\">deep</c></b><b/></a>",
      "<a\n  x = \"1\"\n\ty='2'\n></a>",
  };
  return documents;
}

// Reduces the parser's result to a yes or no. The tests pass UTF-8 bytes here even where the text
// declares another encoding, such as the windows-1251 entry of Plain().
bool ParserTakes(const std::string& text) { return CheckWellFormedByParser(text, /*utf8=*/true).has_value(); }

// Agreement is needed in both directions here: the quick check has to accept these, or real
// catalogues would gain nothing from it, and the parser has to accept them too, or the samples
// themselves would be wrong.
TEST(CataloguePlainCheck, TakesPlainCataloguesAsLibxml2Does) {
  for (const std::string& text : Plain()) {
    EXPECT_TRUE(PlainDocumentWellFormed(text)) << text;
    EXPECT_TRUE(ParserTakes(text)) << text;
  }
  for (const char* encoding : kPlainEncodings) {
    std::string upper = encoding;
    // The cast to unsigned char is required, because toupper is undefined for negative values
    // other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Each encoding name is tried as listed and in capitals, since names in an XML declaration are
    // matched without regard to case. The bytes stay UTF-8 under each name, with Cyrillic in both
    // an attribute and a text.
    for (const std::string& spelled : {std::string(encoding), upper}) {
      const std::string text = "<?xml version=\"1.0\" encoding=\"" + spelled + "\"?><a x=\"Сокол\">Сокол</a>";
      EXPECT_TRUE(PlainDocumentWellFormed(text)) << text;
      EXPECT_TRUE(ParserTakes(text)) << text;
    }
  }
}

// Faults the quick check must leave to the parser (it answers only "well-formed").
TEST(CataloguePlainCheck, LeavesFaultsToTheParser) {
  // Each entry breaks one rule of well-formedness, and both checks must refuse it. Some are easy
  // to miss: "---" before the end of a comment, "]]>" in plain text, a second declaration inside
  // the root, and references to 0, D800 and FFFF, which are not XML characters even though the
  // reference syntax is right.
  const char* faults[] = {
      "<a x=\"1\" x=\"2\"/>",  "<a/><b/>",         "<a/>text",            "<a>&undefined;</a>",
      "<a x=\"<\"/>",          " <?xml version=\"1.0\"?><a/>", "<a></b>",   "<a>",
      "<a>]]></a>",            "<a><!-- -- --></a>", "<a><!-- x ---></a>", "<a>\x01</a>",
      "<a>&#0;</a>",           "<a>&#xD800;</a>",  "<a x=\"1\"y=\"2\"/>", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
      "<a>\xEF\xBF\xBE</a>",   "<a x='&#xFFFF;'/>", "",                   "<a><?xml x?></a>",
      "<a x=\"1/>",            "<a>&amp</a>",
  };
  for (const char* text : faults) {
    EXPECT_FALSE(PlainDocumentWellFormed(text)) << text;
    EXPECT_FALSE(ParserTakes(text)) << text;
  }
}

// Outside the plain shape, well-formed or not: the parser's to judge.
TEST(CataloguePlainCheck, LeavesOtherShapesToTheParser) {
  // Only the quick check is asked here, because the parser's verdict may go either way. A refusal
  // means "let the parser decide", not "this is broken": the prefixed element, for instance, is
  // well-formed.
  const char* others[] = {
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<p:a xmlns:p=\"urn:x\"/>", "<a xmlns=\"urn:x\"/>",
      "<Модель/>",                                   "<?xml version=\"1.1\"?><a/>", "<a xml:lang=\"ru\"/>",
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
  };
  for (const char* text : others) EXPECT_FALSE(PlainDocumentWellFormed(text)) << text;
}

// Every document one, two or three edits away from the plain ones, with the bytes that matter
// to XML: what the quick check takes, libxml2 takes too.
TEST(CataloguePlainCheck, NeverTakesWhatLibxml2Refuses) {
  // The rounds are per document, so the five plain documents give at most 100,000 damaged texts.
  constexpr int kRounds = 20000;
  // Pieces longer than one character let a single edit open or close a whole construct, such as a
  // comment or a CDATA section. The bytes EF BF BF are valid UTF-8 for U+FFFF, which XML forbids,
  // so they pass the UTF-8 filter below and reach the check.
  const std::string alphabet[] = {"<", ">", "&", ";", "\"", "'", "=", "/", "!", "?", "-", "[", "]", " ",
                                  "\n", "\t", "a", "x", "1", "#", ":", "\x01", "\x7F", "С", "\xEF\xBF\xBF",
                                  "&#", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>", "</", "/>", "&amp;",
                                  "xml", "&#x", "\r"};
  // The fixed seed repeats the same edits on every run, so a failing text can be produced again.
  // It must not be zero: shifts and exclusive-ors of zero stay zero.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // Yields 0 to bound - 1 and advances the shared state. The bound must be above zero, as it is
  // the divisor.
  auto next = [&](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  // Both counters feed the last check, which wants more than a twentieth of the tried texts
  // accepted: with 90,000 tried, more than 4,500.
  size_t taken = 0, tried = 0;
  for (const std::string& original : Plain()) {
    for (int round = 0; round < kRounds; ++round) {
      std::string text = original;
      // One to three edits. The loop also ends once the text is empty, because size() - 1 below
      // would then wrap round to a huge position.
      for (uint64_t edits = 1 + next(3); edits > 0 && !text.empty(); --edits) {
        // The position may equal the size, so an insertion can append. Erasing and replacing need
        // an existing byte and clamp it to the last one.
        const size_t at = next(text.size() + 1);
        const std::string& piece = alphabet[next(std::size(alphabet))];
        switch (next(3)) {
          case 0: text.insert(at, piece); break;
          case 1: text.erase(std::min(at, text.size() - 1), 1 + next(3)); break;
          default: text.replace(std::min(at, text.size() - 1), 1, piece); break;
        }
      }
      // Edits work on bytes and can cut a Cyrillic letter in half.
      if (!IsWellFormedUtf8(text)) continue;  // the check sees UTF-8 only
      ++tried;
      if (PlainDocumentWellFormed(text)) {
        ++taken;
        // Only this direction is a failure. A document the quick check declines merely costs a
        // full parse, while one it accepts wrongly would be read although it is malformed.
        ASSERT_TRUE(ParserTakes(text)) << "taken, but libxml2 refuses:\n" << text;
      }
    }
  }
  // The damage is not all refused: the comparison saw documents both take.
  EXPECT_GT(taken, tried / 20);
}

// Start-up takes a plain catalogue's tables straight from the check; they are the rows the
// readers take from pugixml's tree, makers and failures included, however the catalogue is
// shaped or damaged.
TEST(CataloguePlainCheck, TablesAsTheTreeGivesThem) {
  // The first shape gathers the rules where two readers could drift apart: line breaks and tabs
  // inside attribute values, character references, a nameless Item that keeps the previous maker,
  // a second ComboBoxBrend, and banners with two, three and four attributes. The others put
  // TimeShow second and give the root another name.
  const std::string shapes[] = {
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MenuRes><ComboBoxBrend><Item name=\"A &amp; B\">"
      "<ComboBoxModel name=\"m&#x416;1\" DistrPatch=\"f\r\n1\tx\"/><ComboBoxModel DistrPatch=\"only\"/>"
      "<Other><ComboBoxModel name=\"deeper\"/></Other></Item><Item><ComboBoxModel name=\"keeps A\"/></Item>"
      "</ComboBoxBrend><Other><Item name=\"not here\"/></Other><ComboBoxBrend><Item name=\"C\" name2=\"x\">"
      "<ComboBoxModel name=\"c1\" DistrPatch=\"c\"/></Item></ComboBoxBrend>"
      "<BannerList TimeShow=\"7\"><Banner a=\"1\" b=\"2\" c=\"3\"/><Banner a=\"1\" b=\"2\"/>"
      "<Banner a=\"1\" b=\"2\" c=\"3\" d=\"4\"/><Banner c=\"&lt;\" b=\"&quot;\" a=\"&#65;\"></Banner></BannerList>"
      "<BannerList TimeShow=\"9\"><Banner a=\"x\" b=\"y\" c=\"z\"/></BannerList></MenuRes>\n",
      "<MenuRes><BannerList First=\"1\" TimeShow=\"5\"/><ComboBoxBrend/></MenuRes>",
      "<Other><ComboBoxBrend><Item name=\"x\"/></ComboBoxBrend><BannerList/></Other>",
  };
  // Whole element and attribute names are among the pieces, so edits change what the readers look
  // for and not just the syntax.
  const std::string alphabet[] = {"<", ">", "\"", "=", "/", " ", "&amp;", "&#x41;", "\r\n", "\t", "name", "Item",
                                  "MenuRes", "Banner", "BannerList", "ComboBoxModel", "TimeShow", "DistrPatch",
                                  "</Item>", "<Item name=\"n\">", "<Banner a=\"1\" b=\"2\" c=\"3\"/>"};
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  ce::testing::TempDir dir;
  size_t compared = 0;
  for (const std::string& original : shapes) {
    for (int round = 0; round < 1500; ++round) {
      std::string text = original;
      // Round 0 compares the undamaged shape. Later rounds make one or two edits, which erase at
      // most eight bytes, so these much longer texts cannot become empty.
      for (uint64_t edits = round == 0 ? 0 : 1 + next(2); edits > 0; --edits) {
        const size_t at = next(text.size() + 1);
        const std::string& piece = alphabet[next(std::size(alphabet))];
        if (next(2) == 0) text.insert(at, piece);
        else text.erase(std::min(at, text.size() - 1), 1 + next(4));
      }
      // Texts the quick check declines are left out, because this test is about tables that come
      // from the check itself.
      if (!IsWellFormedUtf8(text) || !PlainDocumentWellFormed(text)) continue;
      ++compared;
      // The same file is rewritten each round and then read three times, so all readers see
      // identical bytes.
      const auto path = dir.Write("MenuRes.xml", text);
      Names treeMakers, plainMakers;
      const CatalogueResult models = ReadBrendModels(path, [&](const std::string& m) { treeMakers.push_back(m); });
      const CatalogueResult banners = ReadBannerList(path);
      const CatalogueTables once = ReadCatalogueTables(path, [&](const std::string& m) { plainMakers.push_back(m); });
      ASSERT_EQ(plainMakers, treeMakers) << text;
      ASSERT_EQ(once.models.ok, models.ok) << text;
      ASSERT_EQ(once.models.table, models.table) << text;
      ASSERT_EQ(once.banners.ok, banners.ok) << text;
      ASSERT_EQ(once.banners.error, banners.error) << text;
      ASSERT_EQ(once.banners.table, banners.table) << text;
    }
  }
  // At most 4,500 texts can be compared. The floor keeps the test from passing because the filter
  // above skipped nearly all of them.
  EXPECT_GT(compared, 500u);
}

}  // namespace
}  // namespace installer
