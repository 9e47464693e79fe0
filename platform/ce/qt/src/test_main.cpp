// One QApplication for the whole test process, destroyed before exit so that the leak check
// sees the toolkit's memory (font and platform caches) released.

#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "ce/qt_pool_threads.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int threadsBefore = ce::testing::ThreadCount();
  int result = RUN_ALL_TESTS();
  bool threadsEnded = ce::testing::EndQtPoolThreads(threadsBefore);
  return result != 0 ? result : (threadsEnded ? 0 : 1);
}

// ThreadSanitizer only: Qt's own worker pools (image conversion and painting) synchronise inside
// the uninstrumented Qt libraries, which the race detector cannot see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\n";
}
