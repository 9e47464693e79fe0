#pragma once
// Named values of the host application, in memory, behind the library's value functions.
// The library calls them on the thread of ServerQDX only.

namespace qdx::host {

// FutureGetFunction: the stored value (cut to 59 characters), 1; or an empty value, 0.
int GetValue(const char* name, char* value);
// FutureSetFunction: "CLEAR_SCREEN" and "PRINT_MESSAGE" are shown on standard output; any
// other name is stored. Returns 1.
int SetValue(const char* name, char* value);

}  // namespace qdx::host
