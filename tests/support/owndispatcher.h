#pragma once

namespace tumbler::testing {

// The test main runs a program on the headless daemon's own event loop when
// the program asks for it (a test file sets this before main runs) or when
// given --own-dispatcher; --qt-dispatcher keeps Qt's (glib, or plain unix
// with QT_NO_GLIB=1) whatever the program asks.
bool &OwnDispatcherByDefault();

// Whether main installed the daemon's loop.
bool OnOwnDispatcher();

}  // namespace tumbler::testing
