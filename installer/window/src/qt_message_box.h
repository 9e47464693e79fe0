#pragma once
// The installer's message-box sink: the toolkit's standard error box, owned by the window named
// in the request (a QWidget*, or null). The installer is a PC program: its boxes are not
// terminal windows, so nothing finds them by caption.

#include "ce/qt/message_box_sink.h"

namespace installer {

inline constexpr const char* kProgramName = "OrvelInstaller";

class QtErrorBoxSink : public ce::qt::QtMessageBoxSink {
 public:
  QtErrorBoxSink() : QtMessageBoxSink(Icon::kCritical, /*findableByCaption=*/false) {}
};

}  // namespace installer
