#include <QCoreApplication>
#include <gtest/gtest.h>
#include <cstring>
#include <memory>

#include "platform/eventdispatcher.h"
#include "support/owndispatcher.h"
#include "support/terminatedreset.h"

namespace tumbler::testing {

namespace {
bool gOnOwn = false;
}

bool &OwnDispatcherByDefault() {
  static bool own = false;
  return own;
}

bool OnOwnDispatcher() { return gOnOwn; }

}  // namespace tumbler::testing

namespace {

// Takes --own-dispatcher / --qt-dispatcher out of the arguments.
bool WantOwnDispatcher(int &argc, char **argv) {
  bool own = tumbler::testing::OwnDispatcherByDefault();
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--own-dispatcher") == 0) {
      own = true;
    } else if (std::strcmp(argv[i], "--qt-dispatcher") == 0) {
      own = false;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  return own;
}

}  // namespace

// Every test program shares one QCoreApplication so timers, socket notifiers
// and posted messages have an event loop to run on.
int main(int argc, char **argv) {
  if (WantOwnDispatcher(argc, argv)) {
    auto dispatcher = std::make_unique<tumbler::TEventDispatcher>();
    if (dispatcher->Ok()) {
      QCoreApplication::setEventDispatcher(dispatcher.release());
      tumbler::testing::gOnOwn = true;
    }
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  tumbler::testing::ResetTerminatedAfterEachTest();
  return RUN_ALL_TESTS();
}
