// The file-serving core under both answering sides, with the terminal's rules and the PC
// folder's: what each opens, empties, deletes and lists, on a real folder with links and a pipe.
#include "exchange/confined_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "ce/beneath_root.h"
#include "ce/temp_dir.h"

namespace qdx {
namespace {

constexpr ServingRules kTerminal{.honourReadOnly = true, .listLinksThrough = true};
constexpr ServingRules kPcFolder{};

class ConfinedFilesTest : public ::testing::Test {
 protected:
  ConfinedFilesTest() {
    outside_.Write("secret.txt", "0123456789012345");
    dir_.Write("root/data.txt", "hello");
    dir_.Write("root/locked.txt", "keep");
    chmod((dir_ / "root/locked.txt").c_str(), 0444);
    mkfifo((dir_ / "root/pipe").c_str(), 0666);
    std::filesystem::create_symlink(outside_ / "secret.txt", dir_ / "root/out");
    std::filesystem::create_symlink("data.txt", dir_ / "root/in");
    root_.reset(ce::OpenRootFolder((dir_ / "root").c_str()));
  }

  // What the listing of the root shows under `rules`: name -> size (-1 a folder).
  std::map<std::string, long long> List(const ServingRules& rules) {
    FolderListing listing;
    std::map<std::string, long long> seen;
    EXPECT_TRUE(listing.Start(root_.get(), ".", 1));
    struct stat st;
    while (const char* name = listing.Next(rules, &st)) {
      seen[name] = S_ISDIR(st.st_mode) ? -1 : static_cast<long long>(st.st_size);
    }
    return seen;
  }

  ce::testing::TempDir dir_, outside_;
  ce::UniqueFd root_;
};

TEST_F(ConfinedFilesTest, TheTerminalsReadOnlyRuleIsItsOwn) {
  const ConfinedFiles terminal(kTerminal), pc(kPcFolder);
  EXPECT_FALSE(terminal.OpenExisting(root_.get(), "locked.txt"));
  EXPECT_FALSE(terminal.CreateAlways(root_.get(), "locked.txt"));
  EXPECT_FALSE(terminal.Delete(root_.get(), "locked.txt"));
  // Root may write what has no write bit; the PC folder leaves that to the system.
  EXPECT_TRUE(pc.OpenExisting(root_.get(), "locked.txt"));
  EXPECT_TRUE(pc.Delete(root_.get(), "locked.txt"));
  for (const ConfinedFiles* core : {&terminal, &pc}) {
    // Never a pipe, a folder or a link out of the root; a link inside is followed.
    EXPECT_FALSE(core->OpenExisting(root_.get(), "pipe"));
    EXPECT_FALSE(core->CreateAlways(root_.get(), "pipe"));
    EXPECT_FALSE(core->OpenExisting(root_.get(), "."));
    EXPECT_FALSE(core->OpenExisting(root_.get(), "out"));
    EXPECT_TRUE(core->OpenExisting(root_.get(), "in"));
    EXPECT_FALSE(core->Delete(root_.get(), "."));
  }
}

TEST_F(ConfinedFilesTest, AnOpenFileReadsWritesSeeksAndTrimsWithoutBlockingFlags) {
  const ConfinedFiles core(kTerminal);
  ce::UniqueFd fd = core.OpenExisting(root_.get(), "data.txt");
  ASSERT_TRUE(fd);
  // Opened without blocking so that nothing holds the open, and then made blocking again.
  EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
  uint8_t buffer[16];
  size_t done = 0;
  EXPECT_TRUE(ConfinedFiles::Read(fd.get(), buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), done), "hello");
  EXPECT_EQ(ConfinedFiles::Seek(fd.get(), -1), -1);
  EXPECT_EQ(ConfinedFiles::Seek(fd.get(), 1), 1);
  EXPECT_TRUE(ConfinedFiles::Write(fd.get(), reinterpret_cast<const uint8_t*>("EL"), 2, &done));
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(ConfinedFiles::Trim(fd.get(), 4));
  uint64_t size = 0;
  EXPECT_TRUE(ConfinedFiles::Size(fd.get(), &size));
  EXPECT_EQ(size, 4u);
  EXPECT_TRUE(fd.Close());
  ce::UniqueFd created = core.CreateAlways(root_.get(), "data.txt");
  ASSERT_TRUE(created);
  EXPECT_TRUE(ConfinedFiles::Size(created.get(), &size));
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(ConfinedFiles::Move(root_.get(), "data.txt", "moved.txt"));
  EXPECT_FALSE(ConfinedFiles::Move(root_.get(), "moved.txt", "locked.txt"));
}

TEST_F(ConfinedFilesTest, ListingsShowLinksAsTheRulesSayAndNeverWhatLiesOutside) {
  std::map<std::string, long long> terminal = List(kTerminal);
  std::map<std::string, long long> pc = List(kPcFolder);
  EXPECT_EQ(terminal["in"], 5);  // the file it leads to
  EXPECT_EQ(pc["in"], 8);        // the link itself: "data.txt"
  // A link out of the root never tells what lies outside (16 bytes): the terminal passes it
  // over, the PC folder shows the link itself.
  EXPECT_EQ(terminal.count("out"), 0u);
  EXPECT_EQ(pc["out"], static_cast<long long>((outside_ / "secret.txt").string().size()));
  EXPECT_EQ(terminal["."], -1);
  EXPECT_EQ(terminal["data.txt"], 5);
  EXPECT_EQ(pc["data.txt"], 5);
}

}  // namespace
}  // namespace qdx
