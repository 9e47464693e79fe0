/*
 * Checks two command-line helpers by their results and side effects: TakeRootOption, which accepts
 * a folder and publishes it through the CE_ROOT environment variable, and ParseDecimal, which
 * turns text into a number within a range or into nothing. The first test works on the real
 * process environment, so it pins CE_ROOT to a known value and captures stderr to compare the
 * messages. The second is a table walked by one loop and shares no state between rows.
 */
#include "ce/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ce/temp_dir.h"

#include <climits>
#include <optional>

namespace {

TEST(TakeRootOption, AFolderBecomesTheRootAnythingElseIsRefused) {
  ce::testing::TempDir dir;
  const std::string file = dir.Write("file", "x").string();
  // With a known value in place, a refusal that cleared or changed CE_ROOT would show in the
  // checks below.
  ce::testing::ScopedEnv before("CE_ROOT", "/as-it-was");

  EXPECT_TRUE(ce::cli::TakeRootOption("prog", ""));
  EXPECT_STREQ(std::getenv("CE_ROOT"), "/as-it-was") << "no --root leaves CE_ROOT alone";

  testing::internal::CaptureStderr();
  EXPECT_FALSE(ce::cli::TakeRootOption("prog", file));
  EXPECT_FALSE(ce::cli::TakeRootOption("prog", (dir / "missing").string()));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "prog: --root " + file + " is not a folder\nprog: --root " +
                      (dir / "missing").string() + " is not a folder\n");
  EXPECT_STREQ(std::getenv("CE_ROOT"), "/as-it-was");

  EXPECT_TRUE(ce::cli::TakeRootOption("prog", dir.path().string()));
  EXPECT_EQ(std::getenv("CE_ROOT"), dir.path().string());
}

TEST(ParseDecimal, TakesWholeDecimalNumbersInRangeOnly) {
  struct Case {
    const char* text;
    long long min, max;
    std::optional<long long> value;
  };
  // Both ends of the range are included: 4294967295 passes with that same number as its maximum,
  // and 4294967296 does not.
  const Case cases[] = {
      {"0", 0, 10, 0},
      {"42", 0, 100, 42},
      {"007", 0, 100, 7},
      {"+5", 0, 10, 5},
      {"-7", -10, 10, -7},
      {"-0", 0, 10, 0},
      {"4294967295", 0, 0xFFFFFFFFll, 0xFFFFFFFFll},
      {"-2147483648", INT32_MIN, 0xFFFFFFFFll, INT32_MIN},
      {"9223372036854775807", 0, LLONG_MAX, LLONG_MAX},
      // Out of range, at either end.
      {"4294967296", 0, 0xFFFFFFFFll, std::nullopt},
      {"-1", 0, 10, std::nullopt},
      {"0", 1, 10, std::nullopt},
      {"99999999999999999999", 0, LLONG_MAX, std::nullopt},
      // Not a number as a whole.
      {"", 0, 10, std::nullopt},
      {"-", -10, 10, std::nullopt},
      {"+", 0, 10, std::nullopt},
      {"+-5", -10, 10, std::nullopt},
      {"--5", -10, 10, std::nullopt},
      {" 5", 0, 10, std::nullopt},
      {"5 ", 0, 10, std::nullopt},
      {"5s", 0, 10, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"1.5", 0, 10, std::nullopt},
      {"soon", 0, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing whole optionals keeps a refusal apart from a parsed 0.
    EXPECT_EQ(ce::cli::ParseDecimal(c.text, c.min, c.max), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
