#include <gtest/gtest.h>

#include "support/terminatedreset.h"

#include <QApplication>

// Widget tests need a QApplication rather than the shared QCoreApplication.
// They never need a display: the build lists the tests without ctest's
// environment, so offscreen is the default here too.
int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tumbler::testing::ResetTerminatedAfterEachTest();
  return RUN_ALL_TESTS();
}
