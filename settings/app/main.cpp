/*
 * Passes the command line to RunOstrivel and returns its exit code.
 */
#include "ostrivel_program.h"

int main(int argc, char** argv) { return ostrivel::RunOstrivel(argc, argv); }
