/*
 * Maps backslash paths of the terminal to host paths under a root directory, driven by a table of
 * input, root and expected result. The parameterised test passes the root explicitly. The last
 * test leaves it out, so that it comes from CE_ROOT.
 */
#include "ce/terminal_path.h"

#include <gtest/gtest.h>

#include "ce/temp_dir.h"

namespace {

struct PathCase {
  const char* terminal;
  const char* root;
  const char* host;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << '"' << c.terminal << "\" under " << c.root; }

class MapTerminalPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(MapTerminalPathTest, MapsUnderRoot) {
  const PathCase& c = GetParam();
  EXPECT_EQ(ce::MapTerminalPath(c.terminal, c.root), c.host) << "terminal path: " << c.terminal;
}

// A ".." at the top has nothing to remove and is dropped: in "\a\..\..\..\b" the first takes away
// "a", the other two do nothing, and "/ce/b" remains. Only a whole component counts, so "a..b" and
// "..." are ordinary names. An empty root behaves like "/".
INSTANTIATE_TEST_SUITE_P(
    AwkwardPaths, MapTerminalPathTest,
    ::testing::Values(
        PathCase{"\\FlashDisk\\Orvel\\Orvel.exe", "/ce", "/ce/FlashDisk/Orvel/Orvel.exe"},
        PathCase{"\\FlashDisk/Orvel\\Orvel.exe", "/ce", "/ce/FlashDisk/Orvel/Orvel.exe"},
        PathCase{"\\\\FlashDisk\\\\\\Orvel//x", "/ce", "/ce/FlashDisk/Orvel/x"},
        PathCase{"\\FlashDisk\\Orvel\\..\\Other\\.\\f", "/ce", "/ce/FlashDisk/Other/f"},
        PathCase{"\\FlashDisk\\Orvel\\", "/ce", "/ce/FlashDisk/Orvel"},
        PathCase{"\\", "/ce", "/ce"},
        PathCase{"", "/ce", "/ce"},
        PathCase{"\\..", "/ce", "/ce"},
        PathCase{"\\..\\..\\etc\\passwd", "/ce", "/ce/etc/passwd"},
        PathCase{"\\a\\..\\..\\..\\b", "/ce", "/ce/b"},
        PathCase{"Windows\\x.exe", "/ce", "/ce/Windows/x.exe"},
        PathCase{"\\Windows\\x.exe", "/ce/", "/ce/Windows/x.exe"},
        PathCase{"\\Windows\\x.exe", "/", "/Windows/x.exe"},
        PathCase{"\\", "/", "/"},
        PathCase{"\\..\\Windows", "", "/Windows"},
        PathCase{"\\Мои документы\\файл.txt", "/ce", "/ce/Мои документы/файл.txt"},
        PathCase{"\\a..b\\...", "/ce", "/ce/a..b/..."}));

// The variable changes twice within one process and the results must follow, so the root cannot be
// cached at first use.
TEST(TerminalRootTest, FollowsCeRootAndDefaultsToSlash) {
  {
    ce::testing::ScopedEnv root("CE_ROOT", "/srv/terminal");
    EXPECT_EQ(ce::MapTerminalPath("\\FlashDisk"), "/srv/terminal/FlashDisk");
  }
  {
    ce::testing::ScopedEnv root("CE_ROOT", "");
    EXPECT_EQ(ce::TerminalRoot(), "/");
    EXPECT_EQ(ce::MapTerminalPath("\\FlashDisk"), "/FlashDisk");
  }
}

}  // namespace
