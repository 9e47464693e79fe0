// A shared library without the control-panel entry point.
extern "C" int NotAnApplet() { return 0; }
