/*
 * Records a control's events as one word each, in order, for tests to compare against expected
 * lists. Watch assigns the control's info, disconnect and timeout handlers. The client and server
 * overloads call it first, then add their own connect, or accept and reject, handlers.
 */
#pragma once

#include <string>
#include <vector>

#include "net/clientsocket.h"
#include "net/serversocket.h"

namespace tumbler::testing {

// Writes down the events a control raises, in order, one word each.
struct TEventLog {
  std::vector<std::string> events;

  static std::string InfoName(TSockInfo code) {
    static const char *names[] = {"inactive",  "lookingup",  "connecting",   "connected", "listening",
                                  "receiving", "sending",    "closed",       "timedout",  "accepting",
                                  "nosuchsocket", "rejecting", "disconnected"};
    // The table is indexed directly by the code, so the names must keep the order of the TSockInfo
    // values.
    return names[code];
  }

  // Receiving and sending come with every read and write; leave them out
  // unless asked.
  void Watch(TSockCtrl &c, bool transfers = false) {
    // The handlers capture this, so the log must still exist whenever the watched control raises
    // an event.
    c.OnInfo = [this, transfers](TSockCtrl &, TSockInfo code, TSocketBase *) {
      if (!transfers && (code == siReceiving || code == siSending)) return;
      events.push_back(InfoName(code));
    };
    c.OnDisconnect = [this](TSockCtrl &, TSocketBase &) { events.push_back("OnDisconnect"); };
    c.OnTimeOut = [this](TSockCtrl &, TSocketBase &) { events.push_back("OnTimeOut"); };
  }
  void Watch(TCustomClientSocket &c, bool transfers = false) {
    Watch(static_cast<TSockCtrl &>(c), transfers);
    c.OnConnect = [this](TSockCtrl &, TSocketBase &s) {
      // A failed connect records its error number after a colon, such as OnConnect:10061.
      events.push_back(s.LastError == 0 ? "OnConnect" : "OnConnect:" + std::to_string(s.LastError));
    };
  }
  void Watch(TCustomBasicServerSocket &c, bool transfers = false) {
    Watch(static_cast<TSockCtrl &>(c), transfers);
    c.OnAccept = [this](TSockCtrl &, TSocketBase &) { events.push_back("OnAccept"); };
    c.OnReject = [this](TSockCtrl &, TSocketBase &) { events.push_back("OnReject"); };
  }
  bool Has(const std::string &e) const {
    for (const auto &x : events) {
      if (x == e) return true;
    }
    return false;
  }
};

}  // namespace tumbler::testing
