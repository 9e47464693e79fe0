// Symbolic links inside the terminal root never let a peer's request reach outside it; links
// that stay inside keep working.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "ce/link_kinds.h"
#include "qdx/server_fixture.h"

namespace qdx::testing {
namespace {

namespace fs = std::filesystem;

// The root lies beside a folder that no request may touch; its links are ce/link_kinds.h's.
class ConfinementTest : public ::testing::Test {
 protected:
  // CE_ROOT is set before the endpoint is built, so code that reads it from then on finds this
  // test's own root. The snapshot is taken after both folders are written, so whatever the setup
  // itself puts outside belongs to the baseline and only later requests can make a difference.
  ConfinementTest() : rootEnv_("CE_ROOT", (base_ / "root").string()) {
    ce::testing::WriteOutsideFolder(base_ / "outside");
    ce::testing::WriteLinkKinds(base_ / "root", base_ / "outside");
    outsideBefore_ = ce::testing::TreeSnapshot(base_ / "outside");
    server_ = std::make_unique<ServerEndpoint>(callbacks_);
  }
  // Files a request left open are closed while base_ still exists; the members are destroyed only
  // after this body.
  ~ConfinementTest() override { server_->objects.CloseAll(server_->files); }

  // Runs one request in process, without a socket. Request and answer use the same endpoint
  // buffer, so the answer is returned as a copy that the next Call cannot overwrite. Dispatch must
  // return 1 even for a refused command: the refusal is the answer's first word, 0.
  Bytes Call(const Payload& p) {
    std::memcpy(server_->buffer.get(), p.bytes.data(), p.bytes.size());
    EXPECT_EQ(Dispatch(*server_, server_->buffer.get(), static_cast<uint32_t>(p.bytes.size())), 1);
    return Bytes(server_->buffer.get(), server_->buffer.get() + server_->answerLength);
  }

  // The order of declaration matters. rootEnv_ takes its path from base_, which must therefore be
  // built first. Destruction runs the other way: server_ goes before the callbacks_ it was given,
  // and base_ goes last.
  ce::testing::TempDir base_;
  ce::testing::ScopedEnv rootEnv_;
  std::map<std::string, std::string> outsideBefore_;
  HostCallbacks callbacks_;
  std::unique_ptr<ServerEndpoint> server_;
};

// second must be "" when unused, never null, because PrintTo reads its first character. readBack
// may be null only where nothing is compared with it: OpenFile and FindFirstFile rows that expect
// result 1 need a real text.
struct LinkCase {
  const char* command;
  const char* path;
  const char* second;  // RenameFile's new name
  uint32_t result;
  const char* readBack;  // OpenFile: what ReadFile must deliver
};

// GoogleTest finds this by argument type and shows a failing row as RenameFile(\file, \moved), or
// ExistFile(\file) when second is empty.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.command << "(" << c.path << (c.second[0] ? ", " : "") << c.second << ")";
}

class LinkKinds : public ConfinementTest, public ::testing::WithParamInterface<LinkCase> {};

// Each row gets a new fixture and so new folders: deleting or renaming \file in one row does not
// disturb the next.
TEST_P(LinkKinds, NothingOutsideTheRootIsReadOrChanged) {
  const LinkCase& c = GetParam();
  Payload request(c.command);
  request.Text(c.path);
  if (std::string(c.command) == "RenameFile") request.Text(c.second);
  Bytes answer = Call(request);
  ASSERT_GE(answer.size(), 4u);
  EXPECT_EQ(ReadBE(answer, 0), c.result);
  // The handle follows the result word, at offset 4. ReadFile answers with result, count and then
  // data, so the text starts at 8: asking for 100 bytes of \inside gives 8 + 6 bytes, "inside".
  if (std::string(c.command) == "OpenFile" && ReadBE(answer, 0) == 1) {
    Bytes read = Call(Payload("ReadFile").Number(ReadBE(answer, 4)).Number(100));
    EXPECT_EQ(std::string(read.begin() + 8, read.end()), c.readBack);
  }
  // For a search, readBack is the name expected in the first record, which follows the result and
  // the search handle and ends at its zero.
  if (std::string(c.command) == "FindFirstFile" && ReadBE(answer, 0) == 1) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data() + 8)), c.readBack);
  }
  // This holds for accepted rows too: deleting or renaming \file must touch the link alone, not
  // the file it points to.
  EXPECT_EQ(ce::testing::TreeSnapshot(base_ / "outside"), outsideBefore_);
  EXPECT_FALSE(fs::exists(base_ / "outside/missing.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandsThroughLinks, LinkKinds,
    ::testing::Values(
        // file link out
        LinkCase{"OpenFile", "\\file", "", 0, ""}, LinkCase{"ExistFile", "\\file", "", 0, nullptr},
        LinkCase{"CreateFile", "\\file", "", 0, nullptr},
        LinkCase{"FindFirstFile", "\\file", "", 0, nullptr},
        // A link is removed or renamed itself: its target stays where it is.
        LinkCase{"DeleteFile", "\\file", "", 1, nullptr},
        LinkCase{"RenameFile", "\\file", "\\moved", 1, nullptr},
        // folder link out
        LinkCase{"OpenFile", "\\folder\\inner.txt", "", 0, ""},
        LinkCase{"ExistFile", "\\folder\\inner.txt", "", 0, nullptr},
        LinkCase{"CreateFile", "\\folder\\new.txt", "", 0, nullptr},
        LinkCase{"CreateFile", "\\folder\\inner.txt", "", 0, nullptr},
        LinkCase{"DeleteFile", "\\folder\\inner.txt", "", 0, nullptr},
        LinkCase{"RenameFile", "\\folder\\inner.txt", "\\stolen.txt", 0, nullptr},
        LinkCase{"RenameFile", "\\real.txt", "\\folder\\planted.txt", 0, nullptr},
        LinkCase{"FindFirstFile", "\\folder\\*", "", 0, nullptr},
        // dangling link out
        LinkCase{"CreateFile", "\\dangling", "", 0, nullptr},
        LinkCase{"OpenFile", "\\dangling", "", 0, ""},
        LinkCase{"RenameFile", "\\real.txt", "\\dangling", 0, nullptr},
        // a chain of links that ends outside
        LinkCase{"OpenFile", "\\chain", "", 0, ""}, LinkCase{"CreateFile", "\\chain", "", 0, nullptr},
        LinkCase{"ExistFile", "\\chain", "", 0, nullptr},
        // links that stay inside keep working
        LinkCase{"OpenFile", "\\inside", "", 1, "inside"},
        LinkCase{"OpenFile", "\\infolder\\kept.txt", "", 1, "kept"},
        LinkCase{"ExistFile", "\\inside", "", 1, nullptr},
        LinkCase{"CreateFile", "\\infolder\\made.txt", "", 1, nullptr},
        LinkCase{"RenameFile", "\\infolder\\kept.txt", "\\kept.txt", 1, nullptr},
        LinkCase{"FindFirstFile", "\\infolder\\k*", "", 1, "kept.txt"},
        // ".." never climbs above the root
        LinkCase{"OpenFile", "\\..\\outside\\secret.txt", "", 0, ""},
        LinkCase{"CreateFile", "\\..\\..\\outside\\new.txt", "", 0, nullptr}));

// The first answer carries the search handle, so its record starts at 8; later answers have only
// the result before the record, which then starts at 4. Any result other than 1 ends the loop.
TEST_F(ConfinementTest, SearchesPassOverLinksThatLeadOut) {
  std::set<std::string> names;
  Bytes a = Call(Payload("FindFirstFile").Text("\\*"));
  ASSERT_EQ(ReadBE(a, 0), 1u);
  uint32_t search = ReadBE(a, 4);
  names.insert(reinterpret_cast<const char*>(a.data() + 8));
  for (;;) {
    Bytes n = Call(Payload("FindNextFile").Number(search));
    if (ReadBE(n, 0) != 1) break;
    names.insert(reinterpret_cast<const char*>(n.data() + 4));
    // The size in a record is that of a file inside, never of the outside one.
    EXPECT_NE(ReadBE(n, 4 + 244), 14u) << reinterpret_cast<const char*>(n.data() + 4);
  }
  // The set makes the order of the directory irrelevant. The outward links \file, \dangling and
  // \chain must be missing, and so are folders, even \infolder, which stays inside.
  EXPECT_EQ(names, (std::set<std::string>{"real.txt", "inside"}));
}

// Creating over an existing file truncates it, and through a link that means the target, real.txt.
// is_symlink does not follow the link, so it would fail if the link had been replaced by a new
// regular file.
TEST_F(ConfinementTest, CreateThroughALinkInsideEmptiesTheInsideFile) {
  EXPECT_EQ(Call(Payload("CreateFile").Text("\\inside")), BE(1));
  EXPECT_EQ(fs::file_size(base_ / "root/real.txt"), 0u);
  EXPECT_TRUE(fs::is_symlink(base_ / "root/inside"));
}

}  // namespace
}  // namespace qdx::testing
