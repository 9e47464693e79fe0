#pragma once
// What PeerFolder's handlers share: the request being answered and the answer's writer.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "exchange/message_codec.h"
#include "peer_folder.h"

namespace qdx::peer {

struct PeerFolder::Request {
  Request(std::string_view command, const MessageReader& arguments, uint8_t* answerBuffer,
          size_t answerCapacity, size_t* answerLength)
      : name(command), in(arguments), out(answerBuffer, answerCapacity), answer(answerBuffer),
        capacity(answerCapacity), length(answerLength) {}

  // The next text argument, copied: the answer may be written over the request.
  bool Text(std::string* text) {
    std::string_view view;
    if (!in.Text(&view)) return false;
    *text = std::string(view);
    return true;
  }
  bool Number(uint32_t* value) { return in.Number(value); }
  // The answer written through `out` is complete.
  bool Finish() {
    *length = out.size();
    return out.ok();
  }

  const std::string name;
  MessageReader in;
  MessageWriter out;
  uint8_t* const answer;
  const size_t capacity;
  size_t* const length;
};

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string TimeText(time_t t);

}  // namespace qdx::peer
