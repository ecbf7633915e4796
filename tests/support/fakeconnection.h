#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "session/connection.h"

namespace tumbler::testing {

// A connection a test scripts by hand: it records what the session asks of
// it, and the test raises the events.
class TFakeConnection : public TConnection {
 public:
  std::string address, port, lastError;
  bool connected = false;
  bool openFails = false;
  bool writeFails = false;
  // WriteLine returns false (a full buffer) while set.
  bool refuses = false;
  // Open reports a time-out and then fails as well, as a look-up that ran
  // out of time does.
  bool timeOutInOpen = false;
  int opens = 0, closes = 0;
  // Drops the connection after this many written lines (-1: never).
  int dropAfter = -1;
  // The peer resets the connection as a line is written: the close is told
  // before WriteLine returns, as a flush that meets a reset does.
  bool resetInWrite = false;
  std::vector<std::string> written;

  void SetAddress(const std::string &host) override { address = host; }
  void SetPort(const std::string &p) override { port = p; }
  void Open() override {
    ++opens;
    if (timeOutInOpen) {
      OnTimeOut();
      throw std::runtime_error("Connection timed out (10060)");
    }
    if (openFails) throw std::runtime_error("Host name is empty");
  }
  void Close() override {
    ++closes;
    connected = false;
  }
  bool Connected() const override { return connected; }
  bool WriteLine(const std::string &line) override {
    if (writeFails) throw std::runtime_error("Write buffer full");
    if (refuses) return false;
    written.push_back(line);
    if (dropAfter >= 0 && static_cast<int>(written.size()) >= dropAfter) connected = false;
    if (resetInWrite && connected) {
      connected = false;
      if (OnDisconnect) OnDisconnect();
    }
    return true;
  }
  std::string LastError() const override { return lastError; }
  // The nick or channel each written line went to.
  std::vector<std::string> Addressees() const {
    std::vector<std::string> out;
    for (const std::string &line : written) {
      const auto first = line.find(' ');
      out.push_back(line.substr(first + 1, line.find(' ', first + 1) - first - 1));
    }
    return out;
  }

  // The server accepted the connection.
  void Accept() {
    connected = true;
    OnConnect();
  }
};

}  // namespace tumbler::testing
