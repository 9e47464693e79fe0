/*
 * Pairs a fake block-device tree with a hand-written mount table, both in a temporary folder, and
 * checks which mount points come back as removable. The fixture builds the tree before each test
 * and points the sources at it; the tests then vary the table's text or redirect one source to a
 * path that doesn't exist.
 */
#include "rapi/removable_drives.h"

#include <gtest/gtest.h>

#include "ce/temp_dir.h"

namespace {

using rapi::DriveSources;
using rapi::RemovableMountPoints;

// A fake /sys/block: sda fixed with partition sda1, sdb removable with sdb1, mmcblk0 removable
// without partitions.
class RemovableDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("block/sda/removable", "0\n");
    dir.Write("block/sda/sda1/partition", "1\n");
    dir.Write("block/sdb/removable", "1\n");
    // sdb1 gets no removable flag of its own, so a mount of /dev/sdb1 can be recognised only
    // through its parent disk sdb.
    dir.Write("block/sdb/sdb1/partition", "1\n");
    dir.Write("block/mmcblk0/removable", "1\n");
    sources.sysBlock = (dir / "block").string();
    sources.mounts = (dir / "mounts").string();
  }
  void Mounts(const std::string& text) { dir.Write("mounts", text); }

  ce::testing::TempDir dir;
  DriveSources sources;
};

TEST_F(RemovableDrivesTest, FindsMountsOnRemovableDisksAndTheirPartitions) {
  struct Case {
    const char* mounts;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {}},
      {"/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n", {}},
      {"/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/stick vfat rw 0 0\n", {"/media/stick"}},
      {"/dev/mmcblk0 /media/card vfat rw 0 0\n/dev/sdb1 /media/my\\040stick vfat rw 0 0\n",
       {"/media/card", "/media/my stick"}},
      {"tmpfs /media/sdb1 tmpfs rw 0 0\n", {}},            // not a device node
      {"/dev/sdz9 /media/ghost vfat rw 0 0\n", {}},       // device unknown to /sys/block
  };
  // Results are compared in table order, and \040, the mount table's octal escape for a space,
  // must come back decoded.
  for (const Case& c : cases) {
    Mounts(c.mounts);
    EXPECT_EQ(RemovableMountPoints(sources), c.expected) << c.mounts;
  }
}

TEST_F(RemovableDrivesTest, UnreadableSourcesMeanNoDrive) {
  // With both sources intact this entry yields /media/stick, so each empty result below comes from
  // the one missing path.
  Mounts("/dev/sdb1 /media/stick vfat rw 0 0\n");
  DriveSources noTable = sources;
  noTable.mounts = (dir / "missing").string();
  EXPECT_TRUE(RemovableMountPoints(noTable).empty());
  DriveSources noSys = sources;
  noSys.sysBlock = (dir / "missing").string();
  EXPECT_TRUE(RemovableMountPoints(noSys).empty());
}

}  // namespace
