// One QApplication for the whole test process, destroyed before exit so that the leak check
// sees Qt's font and platform caches released.

#include <gtest/gtest.h>

#include <QApplication>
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
