// Directory searches: the terminal's patterns, files only, the 252-byte entry record.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "qdx/server_fixture.h"
#include "wildcard.h"

namespace qdx::testing {
namespace {

struct Listing {
  // A set, so neither the order of the answers nor a name reported twice shows in a comparison.
  std::set<std::string> names;
  bool firstFound = false;
  // Kept even when nothing was found, because a search can be alive while the result is 0.
  uint32_t handle = 0;
};

class FindTest : public ServerFixture {
 protected:
  // Every name FindFirstFile / FindNextFile report for `pattern`, then FindClose.
  Listing List(const std::string& pattern) {
    Listing out;
    // The answer is result (4 bytes), handle (4) and entry record (252), 260 in all. FindNextFile
    // leaves the handle out, which gives 256.
    Bytes a = Call(Payload("FindFirstFile").Text(pattern));
    EXPECT_EQ(a.size(), 260u);
    out.handle = ReadBE(a, 4);
    out.firstFound = ReadBE(a, 0) == 1;
    // Returns before FindClose, so after a first result of 0 a live handle is left to the caller.
    if (!out.firstFound) return out;
    // The name starts the record at offset 8 and is read up to its zero byte. Names of 240 bytes
    // or more are passed over, so the 240-byte field has room for that zero.
    out.names.insert(reinterpret_cast<const char*>(a.data() + 8));
    for (;;) {
      Bytes n = Call(Payload("FindNextFile").Number(out.handle));
      EXPECT_EQ(n.size(), 256u);
      if (ReadBE(n, 0) != 1) break;
      out.names.insert(reinterpret_cast<const char*>(n.data() + 4));
    }
    EXPECT_EQ(Call(Payload("FindClose").Number(out.handle)), BE(1));
    return out;
  }
};

TEST_F(FindTest, ListsFilesByTerminalPatterns) {
  dir_.Write("docs/a.txt", "aa");
  dir_.Write("docs/B.TXT", "b");
  dir_.Write("docs/c.dat", "");
  dir_.Write("docs/README", "r");
  dir_.Write("docs/.hidden", "h");
  // A folder whose name fits *.*, * and *.txt alike, so it would show up in those lists if folders
  // were reported.
  std::filesystem::create_directory(dir_ / "docs/sub.txt");

  using Names = std::set<std::string>;
  EXPECT_EQ(List("\\docs\\*.*").names, (Names{"a.txt", "B.TXT", "c.dat", "README", ".hidden"}));
  EXPECT_EQ(List("\\docs\\*").names, (Names{"a.txt", "B.TXT", "c.dat", "README", ".hidden"}));
  // Letter case is ignored here: B.TXT is found by *.txt, and README below by r*.
  EXPECT_EQ(List("\\docs\\*.txt").names, (Names{"a.txt", "B.TXT"}));
  // A forward slash separates folders as a backslash does, and the last pattern below does without
  // a leading separator.
  EXPECT_EQ(List("/docs/?.dat").names, (Names{"c.dat"}));
  EXPECT_EQ(List("\\docs\\README").names, (Names{"README"}));
  EXPECT_EQ(List("docs\\r*").names, (Names{"README"}));
}

TEST_F(FindTest, NothingMatchingMeansNoSearch) {
  dir_.Write("docs/a.txt", "a");
  // Three ways to find nothing: no name fits, the folder is missing, or the pattern after the last
  // separator is empty. They share one answer: result 0, handle 0xFFFFFFFF and a zeroed record,
  // with no entry left in the object table.
  for (const char* pattern : {"\\docs\\*.zip", "\\nowhere\\*", "\\docs\\"}) {
    EXPECT_EQ(Call(Payload("FindFirstFile").Text(pattern)),
              Concat({BE(0), BE(0xFFFFFFFF), Bytes(252, 0)}))
        << pattern;
  }
  EXPECT_EQ(server_->objects.count(), 0u);
}

// A peer that keeps opening searches gets the hundred the table holds; a search closed frees
// its slot, and the next search in it starts afresh.
TEST_F(FindTest, SearchesUpToTheTablesSizeThenOneFreedIsUsedAgain) {
  dir_.Write("docs/a.txt", "a");
  std::set<uint32_t> handles;
  for (int i = 0; i < 100; ++i) {
    Bytes a = Call(Payload("FindFirstFile").Text("\\docs\\*"));
    ASSERT_EQ(ReadBE(a, 0), 1u) << i;
    handles.insert(ReadBE(a, 4));
  }
  EXPECT_EQ(handles.size(), 100u);
  EXPECT_EQ(ReadBE(Call(Payload("FindFirstFile").Text("\\docs\\*")), 4), 0xFFFFFFFFu);
  const uint32_t freed = *handles.begin();
  EXPECT_EQ(Call(Payload("FindClose").Number(freed)), BE(1));
  dir_.Write("docs/b.txt", "b");
  Listing again = List("\\docs\\*.txt");
  EXPECT_EQ(again.names, (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(FindTest, OnlyFoldersGiveResultZeroWithALiveSearch) {
  std::filesystem::create_directories(dir_ / "only/one");
  std::filesystem::create_directories(dir_ / "only/two");
  Bytes a = Call(Payload("FindFirstFile").Text("\\only\\*"));
  ASSERT_EQ(a.size(), 260u);
  EXPECT_EQ(ReadBE(a, 0), 0u);
  uint32_t handle = ReadBE(a, 4);
  // Result 0 alone does not mean that there is nothing to close. The search was opened and sits in
  // the table, so the peer has to look at the handle and send FindClose, which works once and then
  // answers 0.
  EXPECT_NE(handle, 0xFFFFFFFFu);
  EXPECT_TRUE(server_->objects.Lookup(handle, ObjectKind::Search));
  EXPECT_EQ(Call(Payload("FindClose").Number(handle)), BE(1));
  EXPECT_EQ(Call(Payload("FindClose").Number(handle)), BE(0));
}

// The folder is passed over, yet its record is what the answer carries.
TEST_F(FindTest, ASearchOnAFoldersOwnNameAnswersThatFoldersRecord) {
  std::filesystem::create_directory(dir_ / "FlashDisk");
  Bytes a = Call(Payload("FindFirstFile").Text("\\FlashDisk"));
  ASSERT_EQ(a.size(), 260u);
  EXPECT_EQ(ReadBE(a, 0), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.data() + 8), "FlashDisk");
  EXPECT_EQ(a[8 + 240], 4);  // the folder bit
  EXPECT_EQ(Call(Payload("FindClose").Number(ReadBE(a, 4))), BE(1));
}

// Record offsets: name 0 to 239, attributes 240 to 243, size 244 to 247, a zero field 248 to 251.
// The size is big-endian, so 300 travels as 00 00 01 2C, while the attributes are little-endian.
TEST_F(FindTest, EntryRecordLayout) {
  dir_.Write("r/data.bin", std::string(300, 'x'));
  dir_.Write("r/.dot", "12");
  dir_.Write("r/locked", "1234");
  chmod((dir_ / "r/locked").c_str(), 0444);

  struct Expect {
    const char* name;
    uint8_t attributes;
    uint32_t size;
  };
  // An ordinary file carries 1, a name with a leading dot 8, a file without write permission 2.
  for (const Expect& e : {Expect{"data.bin", 1, 300}, Expect{".dot", 8, 2}, Expect{"locked", 2, 4}}) {
    Bytes a = Call(Payload("FindFirstFile").Text(std::string("\\r\\") + e.name));
    ASSERT_EQ(a.size(), 260u);
    EXPECT_EQ(ReadBE(a, 0), 1u);
    Bytes record(a.begin() + 8, a.end());
    Bytes name(record.begin(), record.begin() + 240);
    Bytes expectedName = Str(e.name);
    // Padding to the full field makes the comparison cover the bytes after the name too, so
    // leftovers there would fail.
    expectedName.resize(240, 0);
    EXPECT_EQ(name, expectedName) << e.name;
    EXPECT_EQ(record[240], e.attributes) << e.name;  // little-endian: the bits in the first byte
    EXPECT_EQ(record[241] | record[242] | record[243], 0);
    EXPECT_EQ(ReadBE(record, 244), e.size);
    EXPECT_EQ(ReadBE(record, 248), 0u);
    Call(Payload("FindClose").Number(ReadBE(a, 4)));
  }
}

TEST_F(FindTest, NamesTravelInTheAnsiCodePage) {
  // "Привет.txt" in CP1251, the default code page.
  const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2.txt";
  // The peer sends six one-byte letters, and the file on the host gets the same name in UTF-8. The
  // listing below has to turn it back into the very same bytes.
  EXPECT_EQ(Call(Payload("CreateFile").Text("\\" + ansi)), BE(1));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Привет.txt"));
  EXPECT_EQ(List("\\*.txt").names, std::set<std::string>{ansi});
  // A name with no form in CP1251 cannot be named back by the peer, so it is passed over.
  dir_.Write("日本.txt", "");
  EXPECT_EQ(List("\\*.txt").names, std::set<std::string>{ansi});
}

TEST_F(FindTest, NamesThatDoNotFitTheRecordArePassedOver) {
  // Cut to 239 bytes, the long name would be the short one's: two records, one name.
  dir_.Write("long/" + std::string(240, 'n'), "long");
  dir_.Write("long/" + std::string(239, 'n'), "short");
  // Cut to 239 bytes this name would clash with no other, so it would appear in the set as a name
  // of its own.
  dir_.Write("long/" + std::string(250, 'm'), "");
  EXPECT_EQ(List("\\long\\*").names, std::set<std::string>{std::string(239, 'n')});

  // With a multi-byte code page the limit is in bytes: 119 two-byte letters fit, 120 do not.
  ce::testing::ScopedEnv acp("CE_ACP", "UTF-8");
  // The endpoint is built anew so that it starts with CE_ACP already set.
  server_ = std::make_unique<ServerEndpoint>(callbacks_);
  std::string fits, over;
  // The letter takes two bytes in UTF-8: 119 make 238 and leave room for the zero, 120 make 240
  // and fill the field.
  for (int i = 0; i < 119; ++i) fits += "ж";
  over = fits + "ж";
  dir_.Write("wide/" + fits, "");
  dir_.Write("wide/" + over, "");
  EXPECT_EQ(List("\\wide\\*").names, std::set<std::string>{fits});
}

// Names passed over as unnameable leave nothing behind: a search that matched only such names
// answers as one that matched nothing, and the answer after the last file never carries half a
// record (no name, yet that file's size and attributes).
TEST_F(FindTest, ASearchOfOnlyUnnameableNamesMatchesNothing) {
  dir_.Write("long/" + std::string(240, 'n'), "long");
  dir_.Write("long/日本.txt", "not in the code page");
  EXPECT_EQ(Call(Payload("FindFirstFile").Text("\\long\\*")), Concat({BE(0), BE(0xFFFFFFFF), Bytes(252, 0)}));
  EXPECT_EQ(server_->objects.count(), 0u);
  // "." and ".." are no folders a terminal lists: an empty folder matches nothing either.
  std::filesystem::create_directory(dir_ / "empty");
  EXPECT_EQ(Call(Payload("FindFirstFile").Text("\\empty\\*")), Concat({BE(0), BE(0xFFFFFFFF), Bytes(252, 0)}));

  // The folder's own order decides which entry comes last: the files listed after the last
  // long name are removed, so the listing ends by passing over one.
  for (char c : std::string("abcdefgh")) {
    dir_.Write("mixed/" + std::string(1, c) + ".txt", "a");
    dir_.Write("mixed/" + std::string(245, c), "12345");
  }
  std::vector<std::string> order;
  for (const auto& e : std::filesystem::directory_iterator(dir_ / "mixed")) {
    order.push_back(e.path().filename().string());
  }
  size_t lastLong = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].size() > 239) lastLong = i;
  }
  size_t before = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].size() > 239) continue;
    if (i > lastLong) std::filesystem::remove(dir_ / "mixed" / order[i]);
    else ++before;
  }
  ASSERT_GT(before, 0u);
  Bytes a = Call(Payload("FindFirstFile").Text("\\mixed\\*"));
  ASSERT_EQ(ReadBE(a, 0), 1u);
  Bytes n;
  for (size_t listed = 1; listed <= before; ++listed) {
    n = Call(Payload("FindNextFile").Number(ReadBE(a, 4)));
    if (ReadBE(n, 0) != 1) break;
  }
  EXPECT_EQ(n, Concat({BE(0), Bytes(252, 0)}));
  EXPECT_EQ(Call(Payload("FindClose").Number(ReadBE(a, 4))), BE(1));
}

struct WildcardCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Found by GoogleTest through the argument's namespace; without it a case would be printed as raw
// bytes.
void PrintTo(const WildcardCase& c, std::ostream* os) { *os << c.pattern << " vs " << c.name; }

class Wildcards : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(Wildcards, Match) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

// "?" takes one character, not one byte, as the two-byte letter shows. "*z" on "zzzz" needs the
// star to try again after an early match. "a*b*c" fails on "aXcYb" because nothing follows the b.
// Case is ignored for Latin letters, but the last case keeps Cyrillic ones apart.
INSTANTIATE_TEST_SUITE_P(
    TerminalRules, Wildcards,
    ::testing::Values(WildcardCase{"*.*", "README", true}, WildcardCase{"*.*", ".x", true},
                      WildcardCase{"*", "", true}, WildcardCase{"*.txt", "a.TXT", true},
                      WildcardCase{"*.txt", "a.txt.bak", false}, WildcardCase{"?.d", "ab.d", false},
                      WildcardCase{"??.d", "ab.d", true}, WildcardCase{"?", "ж", true},
                      WildcardCase{"a*b*c", "aXbYbZc", true}, WildcardCase{"a*b*c", "aXbYc", true},
                      WildcardCase{"a*b*c", "aXcYb", false}, WildcardCase{"abc", "abcd", false},
                      WildcardCase{"*z", "zzzz", true}, WildcardCase{"Ж*", "ж1", false}));

}  // namespace
}  // namespace qdx::testing
