// TerminalChoice: which terminal the window installs onto as lists come and the user picks.

#include <gtest/gtest.h>

#include "terminal_choice.h"

namespace installer {
namespace {

// Drives TerminalChoice through a table of steps, each a new list of terminals or a user's pick,
// on one object per case so that state carries from step to step. After every step it checks the
// chosen selector, whether that terminal is connected, and the returned flag against the real
// change.
ConnectedTerminal T(std::string selector, std::string name, std::string guid, std::string address) {
  return {std::move(selector), std::move(name), "K-10", std::move(guid), std::move(address)};
}

const ConnectedTerminal kA = T("a", "a", "11111111-0000-0000-0000-000000000000", "169.254.2.1:990");
const ConnectedTerminal kB = T("b", "b", "22222222-0000-0000-0000-000000000000", "169.254.2.2:990");
// A second terminal named "a": both now go by their GUIDs, the new one listed first.
const ConnectedTerminal kA1 = T(kA.guid, "a", kA.guid, kA.address);
const ConnectedTerminal kA2 = T("33333333-0000-0000-0000-000000000000", "a", "33333333-0000-0000-0000-000000000000",
                                "169.254.2.3:990");

struct Step {
  std::vector<ConnectedTerminal> list;  // given to Update, unless `pick` is set
  // Empty means the step is an Update, so a pick of an empty selector cannot be written here.
  std::string pick;
  std::string chosen;  // afterwards
  bool shown;          // the chosen one is connected
};

struct Case {
  const char* name;
  // Empty leaves the choice free; otherwise neither lists nor picks may move it.
  std::string fixed;
  std::vector<Step> steps;
};

TEST(TerminalChoice, FollowsListsAndPicks) {
  // In the shared-name case kA2 comes first in the list, yet the choice moves from "a" to kA.guid:
  // the same terminal is found by its GUID, not by its place or name.
  const Case cases[] = {
      {"none, then the first listed", "", {{{}, "", "", false}, {{kA, kB}, "", "a", true}}},
      {"a picked one stays when it leaves", "",
       {{{kA, kB}, "", "a", true}, {{}, "b", "b", true}, {{kA}, "", "b", false}, {{kA, kB}, "", "b", true}}},
      {"one chosen by the window is replaced by the next", "",
       {{{kA}, "", "a", true}, {{}, "", "a", false}, {{kB}, "", "b", true}}},
      {"a pick of a terminal not listed changes nothing", "", {{{kA}, "", "a", true}, {{}, "zz", "a", true}}},
      {"a name shared later is followed by its GUID", "",
       {{{kA}, "", "a", true}, {{kA2, kA1}, "", kA.guid, true}}},
      {"fixed by any of its selectors, in any case", "A",
       {{{kB, kA}, "", "A", true}, {{kB, kA}, "b", "A", true}, {{kB}, "", "A", false}}},
      {"fixed by GUID", kB.guid, {{{kA, kB}, "", kB.guid, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalChoice choice(c.fixed);
    EXPECT_EQ(choice.fixed(), !c.fixed.empty());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(i);
      const std::string before = choice.chosen();
      bool changed = step.pick.empty() ? choice.Update(step.list) : choice.Pick(step.pick);
      EXPECT_EQ(choice.chosen(), step.chosen);
      // The return value must be true just when the chosen selector changed: a terminal that
      // leaves but stays chosen gives false.
      EXPECT_EQ(changed, before != step.chosen);
      ASSERT_EQ(choice.Shown() != nullptr, step.shown);
      if (step.shown) {
        EXPECT_EQ(choice.lastSeen(), *choice.Shown());
      }
    }
  }
}

}  // namespace
}  // namespace installer
