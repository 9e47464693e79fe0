#pragma once
// The asking and the answering side. Each owns a message buffer, made once, into which frames
// are received and in which the next message is built; each refers to the selected transport.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ce/zeroed_buffer.h"
#include "exchange/command_set.h"
#include "host_callbacks.h"
#include "open_object_table.h"
#include "terminal_file_system.h"
#include "transport.h"
#include "exchange/wire.h"

namespace qdx {

struct ClientEndpoint {
  ClientEndpoint() : buffer(ce::MakeZeroedBuffer<uint8_t>(kClientBufferSize)) {}

  uint32_t answerLength = 0;
  ce::ZeroedBuffer<uint8_t> buffer;
  static constexpr size_t bufferSize = kClientBufferSize;
  Transport* transport = nullptr;
};

struct ServerEndpoint {
  explicit ServerEndpoint(HostCallbacks& hostCallbacks)
      : buffer(ce::MakeZeroedBuffer<uint8_t>(kServerBufferSize)),
        narrowPath(new char[command::kPathBufferSize]()),
        callbacks(&hostCallbacks) {}

  OpenObjectTable objects;
  int32_t argumentLength = 0;
  const uint8_t* argumentStart = nullptr;
  ce::ZeroedBuffer<uint8_t> buffer;
  static constexpr size_t bufferSize = kServerBufferSize;
  std::unique_ptr<char[]> narrowPath;  // a request's path, copied before the answer is built
  uint32_t frameLength = 0;
  uint32_t stop = 0;
  Transport* transport = nullptr;
  uint32_t answerLength = 0;  // the answer always starts at buffer[0]

  TerminalFileSystem files;  // stands for the terminal's file calls and the path conversion
  HostCallbacks* callbacks;
};

}  // namespace qdx
