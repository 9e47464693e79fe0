#pragma once
// Modal message boxes of the terminal programs, through one injectable sink: the program
// installs the sink that shows real boxes, tests install one that records them. Without a
// sink a box is written to standard error as "caption: text".

#include <string>
#include <string_view>

namespace ce {

// The window that owns a box: a toolkit window the sink knows how to use, or null.
using WindowHandle = void*;

constexpr int kIdOk = 1;

struct MessageBoxRequest {
  WindowHandle owner = nullptr;
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
};

class MessageBoxSink {
 public:
  virtual ~MessageBoxSink() = default;
  // Shows the box and returns once it is dismissed; the result is the button's id.
  virtual int Show(const MessageBoxRequest& request) = 0;
};

// Installs `sink` for the whole process (null restores the standard-error default) and returns
// the one it replaces. The caller keeps `sink` alive while installed. Window thread only.
MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink);

// A modal box with an OK button. Returns the id of the button pressed (kIdOk).
int ShowMessageBox(WindowHandle owner, std::string_view text, std::string_view caption);

// Installs a sink for one scope.
class ScopedMessageBoxSink {
 public:
  explicit ScopedMessageBoxSink(MessageBoxSink* sink) : previous_(SetMessageBoxSink(sink)) {}
  ~ScopedMessageBoxSink() { SetMessageBoxSink(previous_); }
  ScopedMessageBoxSink(const ScopedMessageBoxSink&) = delete;
  ScopedMessageBoxSink& operator=(const ScopedMessageBoxSink&) = delete;

 private:
  MessageBoxSink* previous_;
};

}  // namespace ce
