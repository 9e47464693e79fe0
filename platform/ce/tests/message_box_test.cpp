/*
 * Shows message boxes with recording sinks nested by scope, then with none, and checks which place
 * receives each box.
 */
#include "ce/message_box.h"

#include <gtest/gtest.h>

#include "ce/recording_message_box.h"

namespace {

TEST(MessageBoxTest, BoxesGoToTheInstalledSinkAndDefaultToStandardError) {
  int owner = 0;
  {
    ce::testing::RecordingMessageBoxSink outer;
    {
      ce::testing::RecordingMessageBoxSink inner;
      EXPECT_EQ(ce::ShowMessageBox(&owner, "Cannot open Scanner", "Error"), ce::kIdOk);
      // Asserted so that boxes[0] is not read from an empty list.
      ASSERT_EQ(inner.boxes.size(), 1u);
      EXPECT_EQ(inner.boxes[0].owner, &owner);
      EXPECT_EQ(inner.Lines(), std::vector<std::string>{"Error|Cannot open Scanner"});
    }
    ce::ShowMessageBox(nullptr, "second", "Erro");
    EXPECT_EQ(outer.Lines(), std::vector<std::string>{"Erro|second"}) << "outer restored";
  }
  // Both sinks are gone by now, so the box is written to standard error as title, colon and text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ce::ShowMessageBox(nullptr, "Cannot close scanner", "Error"), ce::kIdOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Cannot close scanner\n");
}

}  // namespace
