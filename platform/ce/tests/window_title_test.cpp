/*
 * Checks that a claimed window title can be found for as long as its claim object lives, and only
 * under the CE_ROOT it was claimed in.
 */
#include "ce/window_title.h"

#include <gtest/gtest.h>

#include "ce/temp_dir.h"

namespace {

TEST(WindowTitleTest, ClaimedTitlesAreFoundPerTerminalUntilReleased) {
  ce::testing::TempDir first;
  ce::testing::TempDir second;
  ce::testing::ScopedEnv root("CE_ROOT", first.path().string());
  EXPECT_FALSE(ce::FindTopLevelWindow("Ostrivel"));
  {
    ce::WindowTitleClaim claim("Ostrivel");
    ASSERT_TRUE(claim.Held());
    EXPECT_TRUE(ce::FindTopLevelWindow("Ostrivel"));
    EXPECT_FALSE(ce::FindTopLevelWindow("Ostrivel2"));
    // The refused claim is a temporary and is destroyed at once; the repeated lookups below show
    // that this does not release the first holder's title.
    EXPECT_FALSE(ce::WindowTitleClaim("Ostrivel").Held()) << "one holder per title";
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(ce::FindTopLevelWindow("Ostrivel")) << i;
    {
      ce::testing::ScopedEnv other("CE_ROOT", second.path().string());
      EXPECT_FALSE(ce::FindTopLevelWindow("Ostrivel")) << "another terminal";
    }
  }
  EXPECT_FALSE(ce::FindTopLevelWindow("Ostrivel"));
}

}  // namespace
