#pragma once

#include <signal.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QString>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "e2e/ircpeer.h"

namespace tumbler::testing {

using namespace std::chrono_literals;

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
    process_.start("/usr/sbin/ngircd", {"-n", "-f", conf_});
    if (!process_.waitForStarted(10000)) return false;
    // Ready when it takes connections.
    for (int i = 0; i < 200; ++i) {
      if (TIrcPeer(port_).Connected()) return true;
      std::this_thread::sleep_for(50ms);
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

// A private server, a home folder for the bot's settings, and the bot.
class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() : port(FreePort()), server(dir.path(), port) {
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
  }
  ~EndToEnd() override {
    if (bot.state() != QProcess::NotRunning) {
      bot.kill();
      bot.waitForFinished(5000);
    }
  }

  // Runs a command-line call of the bot to completion.
  int Tumbler(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TUMBLER_EXE, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  QTemporaryDir dir;
  int port;
  TIrcServer server;
  QProcessEnvironment env;
  QProcess bot;
};

// A plain client registered under nick, or an unconnected one.
inline std::unique_ptr<TIrcPeer> Register(int port, const std::string &nick) {
  auto peer = std::make_unique<TIrcPeer>(port);
  if (!peer->Connected()) return peer;
  peer->Send("NICK " + nick);
  peer->Send("USER " + nick + " 0 * :End to end");
  if (!peer->WaitFor(" 001 ", 10s)) return std::make_unique<TIrcPeer>(0);
  return peer;
}

}  // namespace tumbler::testing
