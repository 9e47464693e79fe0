/*
 * Frames trace texts and hands them to one sink shared by the whole process, or to standard error
 * while none is set. One mutex covers both writing and replacing the sink, so it cannot change in
 * the middle of a line.
 */
#include "installer/trace.h"

#include <cstdio>
#include <mutex>

namespace installer {
namespace {

// Created on first use, so tracing also works from constructors of static objects in other source
// files.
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

std::string_view UnframeTrace(std::string_view line) {
  constexpr size_t kFrame = 15;
  if (line.size() >= 2 * kFrame && line.starts_with(std::string(kFrame, '>')) &&
      line.ends_with(std::string(kFrame, '<')))
    return line.substr(kFrame, line.size() - 2 * kFrame);
  return line;
}

void Trace(std::string_view text) {
  std::string line = FrameTrace(text);
  std::lock_guard lock(SinkMutex());
  if (Sink()) {
    // The sink runs with the mutex held, so it must not call Trace or SetTraceSink itself.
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
