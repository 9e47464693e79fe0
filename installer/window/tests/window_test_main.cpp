// One QApplication for the whole test process, destroyed before exit so that the leak check
// sees the toolkit's memory released.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}

// ThreadSanitizer only: Qt's own worker pools (image conversion and painting) synchronise inside
// the uninstrumented Qt libraries, which the race detector cannot see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\n";
}
