/*
 * Runs a private ngircd server for one test. FreePort picks a loopback port, the constructor
 * writes a config for that port into the given folder, Start launches the server and waits until a
 * client can connect, and Stop, which the destructor also runs, ends it with SIGTERM before a hard
 * kill.
 */
#pragma once

#include <signal.h>

#include <QProcess>
#include <QString>
#include <chrono>
#include <fstream>
#include <thread>

#include "e2e/ircpeer.h"

namespace tumbler::testing {

// Binding port 0 lets the kernel pick an unused port, which getsockname reads back; the socket is
// closed before returning, so the port is known to be free only at that moment.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A private IRC server on a loopback port, stopped by its process id.
class TIrcServer {
 public:
  TIrcServer(const QString &dir, int port) : port_(port) {
    conf_ = dir + "/ngircd.conf";
    std::ofstream(conf_.toStdString()) << "[Global]\n"
                                          "Name = irc.test.local\n"
                                          "Info = Test server\n"
                                          "Listen = 127.0.0.1\n"
                                          "Ports = " << port << "\n"
                                          "MotdPhrase = test\n"
                                          "[Limits]\n"
                                          "MaxConnectionsIP = 0\n"
                                          "PingTimeout = 300\n"
                                          "PongTimeout = 300\n"
                                          "MaxNickLength = 30\n"
                                          "[Options]\n"
                                          "PAM = no\n"
                                          "Ident = no\n"
                                          "DNS = no\n"
                                          "RequireAuthPing = no\n";
  }
  ~TIrcServer() { Stop(); }

  bool Start() {
    // -n keeps ngircd in the foreground, so the process id QProcess holds is the server's own and
    // Stop can signal it.
    process_.start("/usr/sbin/ngircd", {"-n", "-f", conf_});
    if (!process_.waitForStarted(10000)) return false;
    // Ready when it takes connections.
    for (int i = 0; i < 200; ++i) {
      if (TIrcPeer(port_).Connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QString conf_;
  int port_;
  QProcess process_;
};

}  // namespace tumbler::testing
