#pragma once
// Ctrl+C (SIGINT) and SIGTERM during `qdx-peer drive`: a copy under way stops at its next
// block and removes what it wrote (the local partial file at once, from the handler; the
// terminal's file through "DeleteFile"); the program then ends by the same signal. A second
// signal ends it at once, the local partial file removed.

namespace qdx::peer {

void CatchInterruptions();
// While a session runs (from the terminal's answer to "CONNECT" on), a signal is only noted,
// for the copy under way to stop cleanly; otherwise it ends the program at once.
void DeferInterruptions(bool deferred);
// The signal caught, 0 when none.
int Interruption();
// The local file being written, removed by the handler itself; nullptr: none.
void SetLocalPartial(const char* path);
// Ends the program by the signal caught (its default action), when there was one.
void EndIfInterrupted();

}  // namespace qdx::peer
