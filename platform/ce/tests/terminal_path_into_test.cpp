/*
 * Tests the form of the path mapping that writes into a caller's buffer. Its results are compared
 * with MapTerminalPath over every pairing of the listed roots and paths, so the two cannot drift
 * apart. Separate cases cover the exact size limit and the root taken from the environment.
 */
#include "ce/terminal_path_into.h"

#include <gtest/gtest.h>

#include <string>

#include "ce/temp_dir.h"
#include "ce/terminal_path.h"

namespace {

// The buffer form must agree with the allocating one on every awkward path.
TEST(MapTerminalPathInto, AgreesWithMapTerminalPath) {
  const char* paths[] = {"\\FlashDisk\\Orvel\\Orvel.exe", "\\FlashDisk/Orvel\\Orvel.exe",
                         "\\\\FlashDisk\\\\\\Orvel//x", "\\FlashDisk\\Orvel\\..\\Other\\.\\f",
                         "\\FlashDisk\\Orvel\\", "\\", "", "\\..", "\\..\\..\\etc\\passwd",
                         "\\a\\..\\..\\..\\b", "Windows\\x.exe", "a\\b\\..\\..\\c", ".\\.\\d"};
  const char* roots[] = {"/ce", "/ce/", "/", "/deep/er/root//"};
  for (const char* root : roots) {
    for (const char* path : paths) {
      char out[256];
      // Preset to a wrong value, so a call that forgets to set the length is noticed, above all
      // for short results.
      size_t length = 99;
      ASSERT_TRUE(ce::MapTerminalPathInto(path, root, out, &length)) << path << " under " << root;
      EXPECT_EQ(std::string(out, length), ce::MapTerminalPath(path, root))
          << path << " under " << root;
      EXPECT_EQ(out[length], '\0');
    }
  }
}

TEST(MapTerminalPathInto, RefusesWhatDoesNotFit) {
  char out[12];
  size_t length = 0;
  EXPECT_TRUE(ce::MapTerminalPathInto("\\abc\\de", "/ce", out, &length));  // "/ce/abc/de" = 10
  EXPECT_EQ(std::string(out), "/ce/abc/de");
  // 11 characters and the zero fill 12 bytes exactly; one more does not fit.
  EXPECT_TRUE(ce::MapTerminalPathInto("\\abc\\def", "/ce", out, &length));
  EXPECT_EQ(length, 11u);
  // Twelve characters and the zero need 13 bytes. A refusal must leave an empty string and length
  // 0, because a cut path could name a different file.
  EXPECT_FALSE(ce::MapTerminalPathInto("\\abc\\defg", "/ce", out, &length));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[0], '\0');
  // This root alone is longer than the buffer, so the copy of the root needs its own bounds check.
  EXPECT_FALSE(ce::MapTerminalPathInto("\\a", "/a-root-too-long", out, &length));
}

TEST(MapTerminalPathInto, RootFromEnvironment) {
  {
    ce::testing::ScopedEnv root("CE_ROOT", "/srv/term");
    EXPECT_EQ(ce::TerminalRootView(), "/srv/term");
  }
  ce::testing::ScopedEnv empty("CE_ROOT", "");
  EXPECT_EQ(ce::TerminalRootView(), "/");
}

}  // namespace
