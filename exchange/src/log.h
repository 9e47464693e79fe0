#pragma once
// The library's diagnostic lines: "\n<dd.mm.yyyy> <hh:mm:ss> <message>", cut to 999 characters,
// written and flushed under one process-wide lock from any thread. They go to the log stream
// (opened from $QDX_LOG at load, or by OpenLogStream) and nowhere else: with no stream open a
// line is not even formed.

namespace qdx {

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens $QDX_LOG for appending when it is set; called when the library is loaded.
void OpenLogStreamFromEnvironment();
// Opens `path` for appending (replacing an open stream); false if it cannot be opened.
bool OpenLogStream(const char* path);
void CloseLogStream();

}  // namespace qdx
