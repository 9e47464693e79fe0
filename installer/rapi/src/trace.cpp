#include "installer/trace.h"

#include <cstdio>
#include <mutex>

namespace installer {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

TraceSink& Sink() {
  static TraceSink sink;
  return sink;
}

}  // namespace

std::string FrameTrace(std::string_view text) {
  return std::string(15, '>') + std::string(text) + std::string(15, '<');
}

void Trace(std::string_view text) {
  std::string line = FrameTrace(text);
  std::lock_guard lock(SinkMutex());
  if (Sink()) {
    Sink()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

TraceSink SetTraceSink(TraceSink sink) {
  std::lock_guard lock(SinkMutex());
  TraceSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace installer
