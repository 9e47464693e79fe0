/*
 * Checks how a fault plan's text becomes rules, and which code those rules give for a call and its
 * decoder identifiers. ParseFaultPlan feeds FaultFor in the first test; the second looks at the
 * parsed rules and the error text alone.
 */
#include <gtest/gtest.h>

#include "fault_plan.h"

namespace {

TEST(FaultPlanTest, RulesMatchTheirCallAndDecoder) {
  std::string error;
  auto rules = scan::ParseFaultPlan(
      "SCAN_Enable=5; SCAN_SetEnabledDecoders:7=31 SCAN_GetDecoderParams:0x3A=9;"
      "SCAN_SetDecoderParams::=12;SCAN_SetDecoderParams=13",
      &error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(rules.size(), 5u);
  struct Case {
    const char* call;
    std::vector<uint8_t> ids;
    int32_t code;
  };
  // A decoder rule fires when its identifier is among those passed, so {'5', '7'} gives 31 but
  // {'5'} gives 0. 0x3A is ':', the same identifier that "::" names directly. For ':' the
  // decoder's own 12 wins over the general 13.
  const Case cases[] = {
      {"SCAN_Enable", {}, 5},
      {"SCAN_Disable", {}, 0},
      {"SCAN_SetEnabledDecoders", {'5', '7'}, 31},
      {"SCAN_SetEnabledDecoders", {'5'}, 0},
      {"SCAN_SetEnabledDecoders", {}, 0},
      {"SCAN_GetDecoderParams", {':'}, 9},
      {"SCAN_GetDecoderParams", {'7'}, 0},
      {"SCAN_SetDecoderParams", {':'}, 12},
      {"SCAN_SetDecoderParams", {'7'}, 13},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan::FaultFor(rules, c.call, c.ids), c.code) << c.call;
  }
}

TEST(FaultPlanTest, UnreadableRulesAreSkippedAndNamed) {
  // A good rule follows each bad one, to show that parsing goes on and that the error quotes the
  // bad text.
  for (const char* bad : {"SCAN_Enable", "SCAN_Enable=", "SCAN_Enable=0", "SCAN_Enable=x",
                          "Enable=5", "SCAN_GetDecoderParams:77=5", "SCAN_GetDecoderParams:0x0=5",
                          "=5"}) {
    std::string error;
    auto rules = scan::ParseFaultPlan(std::string(bad) + ";SCAN_Close=7", &error);
    ASSERT_EQ(rules.size(), 1u) << bad;
    EXPECT_EQ(rules[0].call, "SCAN_Close");
    EXPECT_NE(error.find(bad), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(scan::ParseFaultPlan("", &error).empty());
  EXPECT_EQ(error, "");
}

}  // namespace
