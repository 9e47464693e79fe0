#pragma once
// The reference of the deployment through a slow link: the same bytes as one plain TCP stream
// through the same relay, into a sink that drops them and says so with one byte at the end.

#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "ce/unique_fd.h"

namespace bench {

// Listens on a free loopback port and takes one stream; its port.
class StreamSink {
 public:
  StreamSink();
  ~StreamSink();
  StreamSink(const StreamSink&) = delete;
  StreamSink& operator=(const StreamSink&) = delete;
  uint16_t port() const { return port_; }
  // Takes one connection on a thread of its own: reads to the end, then answers one byte.
  void TakeOne();

 private:
  ce::UniqueFd listener_;
  std::thread taker_;
  uint16_t port_ = 0;
};

// Sends the files one after another to `port` and waits for the sink's byte; seconds from
// connect to that byte, or a negative value on failure.
double StreamFiles(const std::vector<std::filesystem::path>& files, uint16_t port);

}  // namespace bench
