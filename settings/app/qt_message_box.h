#pragma once
// The message-box sink of the running program: a modal Qt box with an OK button, owned by
// the window the engine names (a QWidget*, or null).

#include "ce/message_box.h"

namespace ostrivel {

class QtMessageBoxSink : public ce::MessageBoxSink {
 public:
  int Show(const ce::MessageBoxRequest& request) override;
};

}  // namespace ostrivel
