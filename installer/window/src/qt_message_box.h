#pragma once
// The installer's message-box sink: the toolkit's standard error box, owned by the window named
// in the request (a QWidget*, or null).

#include "ce/message_box.h"

namespace installer {

inline constexpr const char* kProgramName = "OrvelInstaller";

class QtErrorBoxSink : public ce::MessageBoxSink {
 public:
  int Show(const ce::MessageBoxRequest& request) override;
};

}  // namespace installer
