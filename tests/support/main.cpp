#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/terminatedreset.h"

// Every test program shares one QCoreApplication so timers, socket notifiers
// and posted messages have an event loop to run on.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tumbler::testing::ResetTerminatedAfterEachTest();
  return RUN_ALL_TESTS();
}
