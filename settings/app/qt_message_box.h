#pragma once
// The message-box sink of the running program: a modal Qt box with an OK button, owned by
// the window the engine names (a QWidget*, or null).

#include "ce/message_box.h"

namespace ostrivel {

class QtMessageBoxSink : public ce::MessageBoxSink {
 public:
  int Show(const ce::MessageBoxRequest& request) override;

  // The program is stopping: from now on a box goes to standard error as "caption: text" and
  // returns at once, for nobody may be there to dismiss it. A box already up stays until its
  // event loop ends.
  void Silence() { silenced_ = true; }
  bool silenced() const { return silenced_; }

 private:
  bool silenced_ = false;
};

}  // namespace ostrivel
