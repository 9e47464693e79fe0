#pragma once
// The message-box sink of a Qt window program: a modal box with an OK button, owned by the
// window the request names (a QWidget*, or null).

#include "ce/message_box.h"

namespace ce::qt {

class QtMessageBoxSink : public ce::MessageBoxSink {
 public:
  enum class Icon { kNone, kCritical };
  // kNone and findable: the terminal's own box, a top-level window that ce::FindTopLevelWindow
  // finds by its caption while it is up. The installer on the PC shows the toolkit's error box.
  explicit QtMessageBoxSink(Icon icon = Icon::kNone, bool findableByCaption = true)
      : icon_(icon), findable_(findableByCaption) {}

  int Show(const ce::MessageBoxRequest& request) override;

  // The program is stopping: from now on a box goes to standard error as "caption: text" and
  // returns at once, for nobody may be there to dismiss it. A box already up stays until its
  // event loop ends.
  void Silence() { silenced_ = true; }
  bool silenced() const { return silenced_; }

 private:
  Icon icon_;
  bool findable_;
  bool silenced_ = false;
};

}  // namespace ce::qt
