#include "open_object_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "terminal_file_system.h"
#include "exchange/wire.h"

namespace qdx {
namespace {

TEST(OpenObjectTable, HoldsAHundredAndRefusesMore) {
  OpenObjectTable table;
  for (uint32_t h = 1; h <= 100; ++h) ASSERT_TRUE(table.Add(h, ObjectKind::File));
  EXPECT_FALSE(table.Add(101, ObjectKind::File));
  EXPECT_EQ(table.count(), 100u);
  EXPECT_FALSE(table.Lookup(101, ObjectKind::File));
  EXPECT_TRUE(table.Lookup(100, ObjectKind::File));
  EXPECT_FALSE(table.Lookup(100, ObjectKind::Search));  // kind counts
}

TEST(OpenObjectTable, RemovingFromTheMiddleMovesTheLastEntryIn) {
  OpenObjectTable table;
  table.Add(10, ObjectKind::File);
  table.Add(20, ObjectKind::Search);
  table.Add(30, ObjectKind::File);
  table.Add(40, ObjectKind::Search);
  // The table was 10, 20, 30, 40. The last entry fills the gap, giving 10, 40, 30, so an index is
  // not stable across a removal.
  EXPECT_TRUE(table.Remove(20));
  ASSERT_EQ(table.count(), 3u);
  EXPECT_EQ(table.handle(1), 40u);
  EXPECT_EQ(table.kind(1), ObjectKind::Search);
  EXPECT_TRUE(table.Remove(40));  // now the one in the middle again
  EXPECT_TRUE(table.Remove(30));  // the last one
  EXPECT_FALSE(table.Remove(30));
  ASSERT_EQ(table.count(), 1u);
  EXPECT_EQ(table.handle(0), 10u);
  EXPECT_TRUE(table.Add(50, ObjectKind::File));
  EXPECT_EQ(table.handle(1), 50u);
}

TEST(OpenObjectTable, CloseAllClosesEachObjectByItsKind) {
  ce::testing::TempDir dir;
  ce::testing::ScopedEnv root("CE_ROOT", dir.path().string());
  dir.Write("a", "1");
  dir.Write("b", "2");
  TerminalFileSystem files;
  OpenObjectTable table;
  uint32_t a = files.OpenExisting("\\a");
  uint32_t b = files.OpenExisting("\\b");
  FindEntry entry{};
  uint32_t search = files.FindFirst("\\*", &entry);
  ASSERT_NE(search, kNoHandle);
  table.Add(a, ObjectKind::File);
  // The search lies between the two files, so CloseAll has to go by the kind of each entry.
  table.Add(search, ObjectKind::Search);
  table.Add(b, ObjectKind::File);
  table.CloseAll(files);
  EXPECT_EQ(table.count(), 0u);
  // A file handle is the descriptor number itself, so a failing fcntl shows that it was really
  // closed and not just dropped from the table.
  EXPECT_EQ(fcntl(static_cast<int>(a), F_GETFD), -1);
  EXPECT_EQ(fcntl(static_cast<int>(b), F_GETFD), -1);
  // Fails because CloseAll has already ended the search.
  EXPECT_FALSE(files.FindClose(search));
  EXPECT_FALSE(table.Lookup(a, ObjectKind::File));
}

}  // namespace
}  // namespace qdx
