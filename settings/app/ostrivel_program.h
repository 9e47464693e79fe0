#pragma once
// Ostrivel from start to end: the single-instance rule, the platform check, the window, the
// message loop and the closing of the scanner.

namespace ostrivel {

// "PocketPC" as the terminal's platform type ($CE_PLATFORM_TYPE) sets the Pocket PC flag.
bool IsPocketPc();

// The program entry. Returns 1 when another instance runs, otherwise the quit code (0);
// 2 for a command line it does not understand.
int RunOstrivel(int argc, char** argv);

}  // namespace ostrivel
