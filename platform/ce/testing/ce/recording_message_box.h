#pragma once
// A message-box sink that records every box instead of showing it, installed for its lifetime.

#include <string>
#include <vector>

#include "ce/message_box.h"

namespace ce::testing {

class RecordingMessageBoxSink : public MessageBoxSink {
 public:
  RecordingMessageBoxSink() : previous_(SetMessageBoxSink(this)) {}
  ~RecordingMessageBoxSink() override { SetMessageBoxSink(previous_); }

  int Show(const MessageBoxRequest& request) override {
    boxes.push_back(request);
    return kIdOk;
  }

  // "caption|text" of every box, in order; compact for table-driven checks.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const MessageBoxRequest& box : boxes) lines.push_back(box.caption + "|" + box.text);
    return lines;
  }

  std::vector<MessageBoxRequest> boxes;

 private:
  MessageBoxSink* previous_;
};

}  // namespace ce::testing
