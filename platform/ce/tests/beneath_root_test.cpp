/*
 * Checks that file operations relative to a root folder cannot leave it through links or "..", and
 * that they spare the root itself. Each fixture test runs twice, once per lookup method, on a
 * fresh tree with a file just outside the root as the thing to protect. A separate table test
 * covers turning terminal paths into paths relative to the root.
 */
#include "ce/beneath_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ce/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Both lookups: openat2() and the component walk of kernels without it.
class BeneathRootTest : public ::testing::TestWithParam<bool> {
 protected:
  // "out" leads outside by an absolute target and "sub/up" by a relative one, while "near" stays
  // within the root.
  BeneathRootTest() {
    ce::ForceComponentWalkForTesting(GetParam());
    dir_.Write("outside.txt", "outside");
    dir_.Write("root/in.txt", "in");
    dir_.Write("root/sub/deep.txt", "deep");
    fs::create_symlink(dir_ / "outside.txt", dir_ / "root/out");
    fs::create_symlink("../../outside.txt", dir_ / "root/sub/up");
    fs::create_symlink("in.txt", dir_ / "root/near");
    root_ = ce::OpenRootFolder((dir_ / "root").c_str());
  }
  // Turns the forced walk off again, so the setting does not carry over to later tests.
  ~BeneathRootTest() override {
    close(root_);
    ce::ForceComponentWalkForTesting(false);
  }
  bool Walking() const { return GetParam(); }

  ce::testing::TempDir dir_;
  int root_ = -1;
};

TEST_P(BeneathRootTest, LinksNeverLeadOut) {
  ASSERT_GE(root_, 0);
  for (const char* path : {"out", "sub/up", "../outside.txt", "sub/../../outside.txt"}) {
    // Cleared so that an error left from an earlier path cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(ce::OpenBeneath(root_, path, O_RDONLY), -1) << path;
    EXPECT_TRUE(errno == EXDEV || errno == ELOOP) << path << ": " << errno;
    EXPECT_EQ(ce::OpenBeneath(root_, path, O_WRONLY | O_CREAT | O_TRUNC, 0644), -1) << path;
  }
  // "outside" is 7 bytes long; had any of the O_TRUNC opens followed its path out, the file would
  // now be empty.
  EXPECT_EQ(fs::file_size(dir_ / "outside.txt"), 7u);

  int deep = ce::OpenBeneath(root_, "sub/deep.txt", O_RDONLY);
  EXPECT_GE(deep, 0);
  close(deep);
  // A link inside is followed by openat2(); the walk refuses every link.
  int near = ce::OpenBeneath(root_, "near", O_RDONLY);
  EXPECT_EQ(near >= 0, !Walking());
  if (near >= 0) close(near);
}

TEST_P(BeneathRootTest, ChangesStayBeneathAndSpareTheRoot) {
  ASSERT_GE(root_, 0);
  EXPECT_TRUE(ce::MakeFolderBeneath(root_, "made", 0755));
  EXPECT_TRUE(fs::is_directory(dir_ / "root/made"));
  EXPECT_TRUE(ce::RenameBeneath(root_, "in.txt", "made/in.txt", /*noReplace=*/true));
  // The target already exists, so noReplace has to refuse the move.
  EXPECT_FALSE(ce::RenameBeneath(root_, "made/in.txt", "sub/deep.txt", /*noReplace=*/true));
  EXPECT_EQ(errno, EEXIST);
  // A link is removed itself, never its target.
  EXPECT_TRUE(ce::RemoveBeneath(root_, "out", /*directory=*/false));
  EXPECT_TRUE(fs::exists(dir_ / "outside.txt"));
  // Both spellings name the root itself, which may be neither removed nor renamed.
  for (const char* root : {".", ""}) {
    EXPECT_FALSE(ce::RemoveBeneath(root_, root, /*directory=*/true)) << '"' << root << '"';
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(ce::RenameBeneath(root_, root, "moved", false));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "root"));
  struct stat st;
  EXPECT_TRUE(ce::StatBeneath(root_, "near", &st, /*followLast=*/false));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Lookups, BeneathRootTest, ::testing::Values(false, true),
                         [](const auto& tested) { return tested.param ? "Walk" : "Openat2"; });

TEST(MapTerminalPathBeneathTest, RelativeToTheRoot) {
  struct Case {
    const char* terminal;
    const char* beneath;
  };
  // ".." at the top stays at the top, and an empty result is written as ".". In "a//b/../c/" the
  // doubled separator collapses, "b/.." cancels out and the trailing separator goes, leaving
  // "a/c".
  for (const Case& c : {Case{"\\FlashDisk\\a.txt", "FlashDisk/a.txt"}, Case{"\\", "."},
                        Case{"", "."}, Case{"\\..\\..", "."}, Case{"a//b/../c/", "a/c"}}) {
    char out[64];
    size_t length = 0;
    ASSERT_TRUE(ce::MapTerminalPathBeneath(c.terminal, out, &length)) << c.terminal;
    EXPECT_EQ(std::string(out, length), c.beneath) << c.terminal;
    EXPECT_EQ(out[length], '\0');
  }
  // Four bytes cannot hold the six letters of "longer", so the mapping has to fail.
  char small[4];
  size_t length = 0;
  EXPECT_FALSE(ce::MapTerminalPathBeneath("\\longer", small, &length));
}

}  // namespace
