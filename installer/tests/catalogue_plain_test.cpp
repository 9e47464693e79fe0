// The quick check of plain catalogues against libxml2: it takes the catalogues that real files
// are, and it never takes a document that libxml2 refuses, however the document is damaged.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "plain_xml.h"
#include "utf8_check.h"
#include "well_formed.h"

namespace installer {
namespace {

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

bool ParserTakes(const std::string& text) { return CheckWellFormedByParser(text, /*utf8=*/true).has_value(); }

TEST(CataloguePlainCheck, TakesPlainCataloguesAsLibxml2Does) {
  for (const std::string& text : Plain()) {
    EXPECT_TRUE(PlainDocumentWellFormed(text)) << text;
    EXPECT_TRUE(ParserTakes(text)) << text;
  }
  for (const char* encoding : kPlainEncodings) {
    std::string upper = encoding;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& spelled : {std::string(encoding), upper}) {
      const std::string text = "<?xml version=\"1.0\" encoding=\"" + spelled + "\"?><a x=\"Сокол\">Сокол</a>";
      EXPECT_TRUE(PlainDocumentWellFormed(text)) << text;
      EXPECT_TRUE(ParserTakes(text)) << text;
    }
  }
}

// Faults the quick check must leave to the parser (it answers only "well-formed").
TEST(CataloguePlainCheck, LeavesFaultsToTheParser) {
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
  constexpr int kRounds = 20000;
  const std::string alphabet[] = {"<", ">", "&", ";", "\"", "'", "=", "/", "!", "?", "-", "[", "]", " ",
                                  "\n", "\t", "a", "x", "1", "#", ":", "\x01", "\x7F", "С", "\xEF\xBF\xBF",
                                  "&#", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>", "</", "/>", "&amp;",
                                  "xml", "&#x", "\r"};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&](uint64_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % bound;
  };
  size_t taken = 0, tried = 0;
  for (const std::string& original : Plain()) {
    for (int round = 0; round < kRounds; ++round) {
      std::string text = original;
      for (uint64_t edits = 1 + next(3); edits > 0 && !text.empty(); --edits) {
        const size_t at = next(text.size() + 1);
        const std::string& piece = alphabet[next(std::size(alphabet))];
        switch (next(3)) {
          case 0: text.insert(at, piece); break;
          case 1: text.erase(std::min(at, text.size() - 1), 1 + next(3)); break;
          default: text.replace(std::min(at, text.size() - 1), 1, piece); break;
        }
      }
      if (!IsWellFormedUtf8(text)) continue;  // the check sees UTF-8 only
      ++tried;
      if (PlainDocumentWellFormed(text)) {
        ++taken;
        ASSERT_TRUE(ParserTakes(text)) << "taken, but libxml2 refuses:\n" << text;
      }
    }
  }
  // The damage is not all refused: the comparison saw documents both take.
  EXPECT_GT(taken, tried / 20);
}

}  // namespace
}  // namespace installer
