#include "library_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ce/temp_dir.h"

namespace qdx::host {
namespace {

// The log is read a piece at a time: lines of every length around the pieces' seams, after
// a mark, come back whole and in order, and the last one is the failure's cause.
TEST(LibraryLog, MessagesSinceTheMarkWholeAcrossTheReadsPieces) {
  ce::testing::TempDir dir;
  const std::string path = dir.Write("qdx.log", "\n01.01.2027 00:00:00 before the mark").string();
  ASSERT_EQ(setenv("QDX_LOG", path.c_str(), 1), 0);
  LibraryLog log;
  log.Mark();
  std::vector<std::string> written;
  std::string text;
  for (size_t i = 0; text.size() < 100000; ++i) {
    written.push_back(std::to_string(i) + " = WriteFile(" + std::string(i % 397, 'x') + ")");
    text += "\n03.01.2027 02:37:35 " + written.back();
  }
  written.push_back("Cannot write remote file \\copy.bin");
  text += "\n03.01.2027 02:37:36 " + written.back() + "\n03.01.2027 02:37:36 Close socket";
  written.push_back("Close socket");
  std::ofstream(path, std::ios::app) << text;

  EXPECT_EQ(log.MessagesSinceMark(), written);
  EXPECT_EQ(log.LastMessage(), "Cannot write remote file \\copy.bin");
}

TEST(LibraryLog, NothingSinceTheMarkIsNoMessage) {
  ce::testing::TempDir dir;
  const std::string path = dir.Write("qdx.log", "\n01.01.2027 00:00:00 before the mark").string();
  ASSERT_EQ(setenv("QDX_LOG", path.c_str(), 1), 0);
  LibraryLog log;
  log.Mark();
  EXPECT_TRUE(log.MessagesSinceMark().empty());
  EXPECT_EQ(log.LastMessage(), "");
  std::ofstream(path, std::ios::app) << "\n01.01.2027 00:00:01 Close socket";
  EXPECT_EQ(log.LastMessage(), "");
}

}  // namespace
}  // namespace qdx::host
