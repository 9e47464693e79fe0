// Catalogue files at the edges: cut short at every byte, deeply nested, and huge. Each reads
// either as the right table or fails with the text for an unreadable file; nothing crashes.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/xml_helper.h"
#include "ce/temp_dir.h"

namespace installer {
namespace {

const char kSample[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MenuRes><ComboBoxBrend>"
    "<Item name=\"Сокол\"><ComboBoxModel name=\"С-10\" DistrPatch=\"sokol\"/></Item>"
    "</ComboBoxBrend><BannerList TimeShow=\"5\"><Banner a=\"1.bmp\" b=\"2.bmp\" c=\"http://x\"/>"
    "</BannerList></MenuRes>";

TEST(CatalogueEdges, CutShortAtEveryByte) {
  ce::testing::TempDir dir;
  const std::string whole = kSample;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    auto path = dir.Write("MenuRes.xml", whole.substr(0, cut));
    size_t makers = 0;
    CatalogueResult models = ReadBrendModels(path, [&](const std::string&) { ++makers; });
    CatalogueResult banners = ReadBannerList(path);
    // A cut anywhere leaves an element or the declaration open: a broken file.
    EXPECT_FALSE(models.ok) << "cut at " << cut;
    EXPECT_EQ(models.error, kCatalogueMissingText) << "cut at " << cut;
    EXPECT_EQ(banners.error, kCatalogueMissingText) << "cut at " << cut;
    EXPECT_EQ(makers, 0u) << "cut at " << cut;
  }
  auto path = dir.Write("MenuRes.xml", whole);
  EXPECT_EQ(ReadBrendModels(path, nullptr).table, (TwouArray{{"Сокол", "С-10", "sokol"}}));
}

TEST(CatalogueEdges, DeeplyNestedElementsAreIgnored) {
  // 100,000 levels of elements the readers do not look at, inside a maker and beside the
  // banners; a reader that walked them recursively would run out of stack.
  constexpr int kDepth = 100000;
  std::string deep;
  for (int i = 0; i < kDepth; ++i) deep += "<Item name=\"deep\">";
  for (int i = 0; i < kDepth; ++i) deep += "</Item>";
  const std::string text = "<MenuRes><ComboBoxBrend><Item name=\"M\">" + deep +
                           "<ComboBoxModel name=\"m\" DistrPatch=\"f\"/></Item></ComboBoxBrend>"
                           "<BannerList TimeShow=\"7\">" + deep + "</BannerList></MenuRes>";
  ce::testing::TempDir dir;
  auto path = dir.Write("MenuRes.xml", text);
  std::vector<std::string> makers;
  CatalogueResult models = ReadBrendModels(path, [&](const std::string& m) { makers.push_back(m); });
  ASSERT_TRUE(models.ok) << models.error;
  EXPECT_EQ(makers, std::vector<std::string>{"M"});
  EXPECT_EQ(models.table, (TwouArray{{"M", "m", "f"}}));
  CatalogueResult banners = ReadBannerList(path);
  ASSERT_TRUE(banners.ok) << banners.error;
  EXPECT_EQ(banners.table, (TwouArray{{"7", "", ""}}));
}

TEST(CatalogueEdges, HundredThousandModels) {
  constexpr int kModels = 100000;
  std::string text = "<MenuRes><ComboBoxBrend>";
  for (int maker = 0; maker < kModels / 100; ++maker) {
    text += "<Item name=\"maker" + std::to_string(maker) + "\">";
    for (int m = 0; m < 100; ++m)
      text += "<ComboBoxModel name=\"model" + std::to_string(maker * 100 + m) + "\" DistrPatch=\"d" +
              std::to_string(m) + "\"/>";
    text += "</Item>";
  }
  text += "</ComboBoxBrend><BannerList TimeShow=\"3\"/></MenuRes>";
  ce::testing::TempDir dir;
  auto path = dir.Write("MenuRes.xml", text);
  size_t makers = 0;
  CatalogueResult models = ReadBrendModels(path, [&](const std::string&) { ++makers; });
  ASSERT_TRUE(models.ok) << models.error;
  EXPECT_EQ(makers, static_cast<size_t>(kModels / 100));
  ASSERT_EQ(models.table.size(), static_cast<size_t>(kModels));
  EXPECT_EQ(models.table.front(), (std::vector<std::string>{"maker0", "model0", "d0"}));
  EXPECT_EQ(models.table[54321], (std::vector<std::string>{"maker543", "model54321", "d21"}));
  EXPECT_EQ(models.table.back(), (std::vector<std::string>{"maker999", "model99999", "d99"}));
}

}  // namespace
}  // namespace installer
