#pragma once
// The library's diagnostic lines: "\n<date> <time> <message>", formed under one process-wide
// lock from any thread. Lines go to the log stream only when the host asked for one through
// $QDX_LOG (a file path, opened at load); otherwise they are formed and dropped.

namespace qdx {

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens $QDX_LOG for appending when it is set; called when the library is loaded.
void OpenLogStreamFromEnvironment();
// Opens `path` for appending (replacing an open stream); false if it cannot be opened.
bool OpenLogStream(const char* path);
void CloseLogStream();

}  // namespace qdx
