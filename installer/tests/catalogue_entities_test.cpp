// Entities that a catalogue declares itself: what they may expand to is bounded by the size of
// the file, wherever they are used, and a catalogue within the bound is read as its text.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "catalogue/xml_helper.h"
#include "ce/descriptor_io.h"
#include "ce/temp_dir.h"
#include "ce/unique_fd.h"

namespace installer {
namespace {

// `uses` copies of `use`, each "@" in it a reference to the entity `e` that `declarations`
// declare.
std::string CatalogueOfEntities(const std::string& declarations, int uses, const std::string& use) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE MenuRes [" + declarations +
                     "]>\n<MenuRes><ComboBoxBrend>";
  std::string each;
  for (char c : use) each += c == '@' ? std::string("&e;") : std::string(1, c);
  for (int i = 0; i < uses; ++i) text += each;
  return text + "</ComboBoxBrend><BannerList TimeShow=\"5\"/></MenuRes>\n";
}

std::string CatalogueOfOneEntity(size_t entityBytes, int uses, const std::string& use) {
  return CatalogueOfEntities("<!ENTITY e \"" + std::string(entityBytes, 'x') + "\">", uses, use);
}

// `e` expands to 10^levels bytes through `levels` entities of ten references each.
std::string NestedEntities(int levels) {
  std::string declarations = "<!ENTITY e0 \"xxxxxxxxxx\">";
  for (int level = 1; level <= levels; ++level) {
    std::string inner = "&e" + std::to_string(level - 1) + ";";
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += inner;
    declarations += "<!ENTITY e" + std::to_string(level) + " \"" + ten + "\">";
  }
  return declarations + "<!ENTITY e \"&e" + std::to_string(levels) + ";\">";
}

// How much the reader added to the peak resident size, in KiB: measured in a child, whose
// peak starts at what it inherited, and sent back through a pipe. -1 when that failed.
long PeakGrowthKiB(const std::function<void()>& read) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  ce::UniqueFd from(ends[0]), to(ends[1]);
  pid_t child = fork();
  if (child == 0) {
    struct rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    read();
    getrusage(RUSAGE_SELF, &after);
    long growth = after.ru_maxrss - before.ru_maxrss;
    _exit(ce::WriteAll(to.get(), {reinterpret_cast<const uint8_t*>(&growth), sizeof growth}).done() ? 0 : 1);
  }
  to.reset();
  long growth = -1;
  int status = 0;
  bool sent = ce::ReadExact(from.get(), {reinterpret_cast<uint8_t*>(&growth), sizeof growth}).done();
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || !sent) return -1;
  return growth;
}

TEST(CatalogueEntities, ExpansionBoundedByTheFileSize) {
  constexpr long kPeakCapKiB = 64 * 1024;  // the unbounded reader took some 2.3 GiB for the first case
  struct Case {
    const char* what;
    std::string bytes;
    size_t makers;  // 0: refused
    std::string maker;
  } cases[] = {
      {"a 100 KB entity in 8,000 attributes", CatalogueOfOneEntity(100'000, 8'000, "<Item name=\"@\"/>"), 0, ""},
      {"a 100 KB entity in 8,000 texts", CatalogueOfOneEntity(100'000, 8'000, "<Item>@</Item>"), 0, ""},
      {"a 100 KB entity in 8,000 attributes of one element", CatalogueOfOneEntity(100'000, 1, [] {
         std::string item = "<Item";
         for (int i = 0; i < 8'000; ++i) item += " a" + std::to_string(i) + "=\"@\"";
         return item + "/>";
       }()), 0, ""},
      {"nested entities of 1 MB in 100 attributes", CatalogueOfEntities(NestedEntities(5), 100, "<Item name=\"@\"/>"),
       0, ""},
      {"nested entities of 1 KB in 100 attributes", CatalogueOfEntities(NestedEntities(2), 100, "<Item name=\"@\"/>"),
       100, std::string(1'000, 'x')},
      {"a 100 KB parameter entity 8,000 times in the document type",
       CatalogueOfEntities("<!ENTITY % p \"<!-- " + std::string(100'000, 'x') + " -->\">" + [] {
         std::string uses;
         for (int i = 0; i < 8'000; ++i) uses += "%p;";
         return uses;
       }() + "<!ENTITY e \"x\">", 1, "<Item name=\"@\"/>"), 0, ""},
      {"a 100 KB entity used once", CatalogueOfOneEntity(100'000, 1, "<Item name=\"@\"/>"), 1, std::string(100'000, 'x')},
      {"a short entity in 8,000 attributes", CatalogueOfOneEntity(12, 8'000, "<Item name=\"@\"/>"), 8'000,
       std::string(12, 'x')},
  };
  for (const Case& c : cases) {
    ce::testing::TempDir dir;
    auto path = dir.Write("Resources/MenuRes.xml", c.bytes);
    long growth = PeakGrowthKiB([&] { ReadBrendModels(path, nullptr); });
    EXPECT_GE(growth, 0) << c.what;
    EXPECT_LT(growth, kPeakCapKiB) << c.what;

    std::vector<std::string> makers;
    CatalogueResult models = ReadBrendModels(path, [&](const std::string& m) { makers.push_back(m); });
    CatalogueResult banners = ReadBannerList(path);
    EXPECT_EQ(models.ok, c.makers != 0) << c.what;
    EXPECT_EQ(banners.ok, c.makers != 0) << c.what;
    if (c.makers == 0) {
      EXPECT_EQ(models.error, kCatalogueMissingText) << c.what;
      EXPECT_EQ(banners.error, kCatalogueMissingText) << c.what;
      EXPECT_TRUE(makers.empty()) << c.what;
    } else {
      EXPECT_EQ(makers, std::vector<std::string>(c.makers, c.maker)) << c.what;
      EXPECT_EQ(banners.table, (TwouArray{{"5", "", ""}})) << c.what;
    }
  }
}

}  // namespace
}  // namespace installer
