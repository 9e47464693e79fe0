/*
 * Writes through the log's printf-like calls and reads the file back to check the time stamp, the
 * cut of long lines and silence after closing.
 */
#include "log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>

#include "ce/temp_dir.h"

namespace qdx {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LogMessage, LinesCarryTheRealDateAndTime) {
  ce::testing::TempDir dir;
  ASSERT_TRUE(OpenLogStream((dir / "qdx.log").c_str()));
  LogMessage("%08X = OpenFile(%s)", 0x10u, "\\a.txt");
  LogMessage("Close socket");
  LogMessage("%s", std::string(3000, 'x').c_str());
  CloseLogStream();
  // Logging without a stream must be harmless and leave no trace in the file.
  LogMessage("dropped: no stream");

  std::string log = ReadAll(dir / "qdx.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      log, m, std::regex("^\n(\\d\\d)\\.(\\d\\d)\\.(\\d{4}) \\d\\d:\\d\\d:\\d\\d 00000010 = OpenFile\\(\\\\a\\.txt\\)\n")))
      << log.substr(0, 100);
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  EXPECT_EQ(std::stoi(m[3]), parts.tm_year + 1900);  // a clock was read, not zeros
  EXPECT_NE(log.find(" Close socket\n"), std::string::npos);
  // The long one is cut to the 1000-byte line buffer.
  size_t last = log.rfind('\n');
  // A line starts and ends with a newline, but the cut one has lost its end. The last newline is
  // therefore its first character, and 999 is the 1000-byte buffer without the terminating zero.
  EXPECT_EQ(log.size() - last, 999u);
  EXPECT_EQ(log.find("dropped"), std::string::npos);
}

}  // namespace
}  // namespace qdx
