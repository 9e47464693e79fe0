/*
 * Routes message boxes to one process-wide sink that callers can swap, and without a sink prints
 * "caption: text" to standard error and answers kIdOk.
 */
#include "ce/message_box.h"

#include <cstdio>

namespace ce {
namespace {

MessageBoxSink* g_sink = nullptr;

}  // namespace

MessageBoxSink* SetMessageBoxSink(MessageBoxSink* sink) {
  // The caller gets the old sink back, so it can restore it later.
  MessageBoxSink* previous = g_sink;
  g_sink = sink;
  return previous;
}

int ShowMessageBox(WindowHandle owner, std::string_view text, std::string_view caption) {
  if (g_sink != nullptr) return g_sink->Show({owner, std::string(text), std::string(caption)});
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
               static_cast<int>(text.size()), text.data());
  return kIdOk;
}

}  // namespace ce
