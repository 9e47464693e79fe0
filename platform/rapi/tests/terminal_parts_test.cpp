// The simulated terminal's parts on their own, apart from any wire: the handle table and the
// registry saving through its store.

#include <gtest/gtest.h>

#include "ce/temp_dir.h"
#include "handle_table.h"
#include "rapi/rapi.h"
#include "registry.h"
#include "registry_file.h"

namespace {

using rapi::terminal::HandleTable;
using rapi::terminal::Registry;
using rapi::terminal::RegistryFile;

// Checks the handle table and the registry in memory, with no connection involved. The table test
// drives one table through wrap, cap, removal and owner cleanup in sequence, so each step relies
// on the handles left by the ones before. The registry test puts a switchable store between the
// registry and a real file, then compares the registry's text before and after refused saves and,
// at the end, with what the file holds.
TEST(HandleTableTest, HandlesAreCappedPerOwnerAndNeverNoneOrZero) {
  // Started just short of all ones, so the numbering wraps while handles are in use.
  HandleTable<int> table(3, 0xFFFFFFFEu);
  // Counting plainly from 0xFFFFFFFE, three handles would run through 0xFFFFFFFF and then 0, the
  // two values the next line rules out.
  uint32_t a = table.Add(1, 10), b = table.Add(1, 11), c = table.Add(1, 12);
  for (uint32_t h : {a, b, c}) EXPECT_TRUE(h != 0 && h != rapi::kInvalidHandle) << h;
  EXPECT_EQ(table.Add(1, 13), 0u) << "owner 1 is at its cap";
  uint32_t other = table.Add(2, 20);
  EXPECT_NE(other, 0u) << "the cap is per owner";
  EXPECT_EQ(table.Find(2, a), nullptr) << "a handle works for its owner alone";
  EXPECT_FALSE(table.Remove(2, a));
  ASSERT_NE(table.Find(1, b), nullptr);
  EXPECT_EQ(*table.Find(1, b), 11);
  EXPECT_TRUE(table.Remove(1, b));
  // Owner 1 holds a and c here, so one place is free under the cap of 3. The value of b may come
  // back, since it was removed.
  uint32_t d = table.Add(1, 14);
  EXPECT_TRUE(d != 0 && d != a && d != c && d != other) << "room again, under a handle not in use";
  table.RemoveOwner(1);
  EXPECT_EQ(table.Find(1, a), nullptr);
  EXPECT_TRUE(table.Room(1, 3));
  EXPECT_NE(table.Find(2, other), nullptr) << "others keep theirs";
}

// A store that fails when told, beside the real file (a full disk, say).
class FailingStore : public rapi::terminal::RegistryStore {
 public:
  explicit FailingStore(RegistryFile& file) : file_(file) {}
  // While `fail` is set the file is not touched, because && stops before the real save.
  bool Save(std::string_view text) override { return !fail && file_.Save(text); }
  bool fail = false;

 private:
  RegistryFile& file_;
};

TEST(RegistryTest, AChangeWhoseSaveFailedLeavesTheRegistryAsItWas) {
  ce::testing::TempDir dir;
  RegistryFile file((dir / "ce-terminal.registry").string());
  FailingStore store(file);
  Registry registry(store);
  const std::string root = *Registry::RootKey(rapi::kHkeyCurrentUser);
  std::string key;
  uint32_t disposition = 0;
  ASSERT_EQ(registry.CreateKey(root, u"Software\\Orvel", &key, &disposition), 0u);
  // The data is raw UTF-16LE: 'O', 0 is the letter and 0, 0 its terminator.
  ASSERT_EQ(registry.SetValue(key, u"Default", rapi::kRegSz, {'O', 0, 0, 0}), 0u);
  const std::string before = registry.Text();

  store.fail = true;
  std::string other;
  // Two levels are missing, Other and Deep, so undoing only the last one would still show in the
  // text.
  EXPECT_EQ(registry.CreateKey(root, u"Software\\Other\\Deep", &other, &disposition), rapi::kErrorWriteFault);
  EXPECT_EQ(registry.SetValue(key, u"Default", rapi::kRegSz, {'X', 0, 0, 0}), rapi::kErrorWriteFault);
  EXPECT_EQ(registry.SetValue(key, u"New", rapi::kRegSz, {'N', 0, 0, 0}), rapi::kErrorWriteFault);
  EXPECT_EQ(registry.Text(), before);
  EXPECT_EQ(registry.OpenKey(root, u"Software\\Other", &other), rapi::kErrorFileNotFound);

  store.fail = false;
  ASSERT_EQ(registry.CreateKey(root, u"Software\\Other\\Deep", &other, &disposition), 0u);
  EXPECT_EQ(disposition, rapi::kRegCreatedNewKey) << "the retry finds nothing of the failed attempt";
  std::string saved;
  std::string error;
  ASSERT_TRUE(file.Load(&saved, &error)) << error;
  EXPECT_EQ(saved, registry.Text()) << "what is kept is what is saved";
}

}  // namespace
