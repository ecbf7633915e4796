/*
 * Fixture pieces for end-to-end tests that run the bot's executable against a private ngircd on a
 * loopback port. BotAgainstServer picks a port, writes the server's configuration in its temporary
 * home and points the bot's environment there. Prepare then starts the server and writes the bot's
 * settings through the command line, after which StartBot runs the bot headless. Register connects
 * test clients as IRC users, and LogText, Count and WaitForLog read the bot's channel logs from
 * its own log folder.
 */
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/ircpeer.h"

namespace tumbler::testing {

// Binding to port 0 (sin_port is zeroed by the value-initialisation) lets the kernel pick a free
// port; getsockname reads which one, and the socket is closed so the server can bind that port
// itself.
inline int FreeLoopbackPort() {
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

// A private ngircd on a loopback port; stopped, paused and continued by its
// process id.
class TNgircd {
 public:
  TNgircd(const QString &dir, int port) : port_(port) {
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
  ~TNgircd() {
    // A paused server would not act on SIGTERM, so it is continued before it is stopped.
    Signal(SIGCONT);
    Stop();
  }

  bool Start() {
    process_.start("/usr/sbin/ngircd", {"-n", "-f", conf_});
    if (!process_.waitForStarted(10000)) return false;
    // Started is not ready: the loop tries a client connection every 50 ms, up to 200 times or
    // about 10 s, before giving up.
    for (int i = 0; i < 200; ++i) {
      if (TIrcPeer(port_).Connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Signal(int signal) {
    if (process_.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(process_.processId()), signal);
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    Signal(SIGTERM);
    // SIGTERM comes first for a clean exit; after 10 s without one, the process is killed and
    // waited on for up to 5 s more.
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QString conf_;
  int port_;
  QProcess process_;
};

// A server, the bot's settings pointing at it with a fast queue and a log
// folder of its own, and the bot itself once started.
class BotAgainstServer : public ::testing::Test {
 protected:
  // Members are built in declaration order (dir, then port, then server), so the temporary folder
  // and port exist before the server writes its configuration there.
  BotAgainstServer() : port(FreeLoopbackPort()), server(dir.path(), port) {
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    // With HOME at the temporary folder and the XDG and display variables removed, the bot's
    // settings, state and logs land under that folder and it has no display to reach.
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    logDir = dir.path().toStdString() + "/logs";
    std::filesystem::create_directories(logDir);
  }
  ~BotAgainstServer() override {
    if (bot.state() != QProcess::NotRunning) {
      bot.kill();
      bot.waitForFinished(5000);
    }
  }

  int Tumbler(const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TUMBLER_EXE, args);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // A run ended by a crash gives -1 rather than an exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  // Server up, settings written; false when either fails.
  bool Prepare() {
    // The && chain stops at the first failure, so no setting is written when the server does not
    // come up; the last steps set a 100 ms delay and turn on logging into the fixture's own log
    // folder.
    return server.Start() && Tumbler({"settings", "init"}) == 0 &&
           Tumbler({"settings", "servers", "127.0.0.1:" + QString::number(port)}) == 0 &&
           Tumbler({"settings", "set", "Delay", "100"}) == 0 && Tumbler({"settings", "set", "Log", "1"}) == 0 &&
           Tumbler({"settings", "set", "LogDir", QString::fromStdString(logDir)}) == 0;
  }
  bool StartBot() {
    bot.setProcessEnvironment(env);
    // ForwardedErrorChannel sends the bot's error output to the test's own, where a failing run
    // can be read.
    bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bot.start(TUMBLER_EXE, {"--headless"});
    return bot.waitForStarted(10000);
  }

  std::unique_ptr<TIrcPeer> Register(const std::string &nick) {
    auto peer = std::make_unique<TIrcPeer>(port);
    if (!peer->Connected()) return peer;
    peer->Send("NICK " + nick);
    peer->Send("USER " + nick + " 0 * :End to end");
    // Registration counts as done once the server's 001 welcome arrives within 10 s; otherwise the
    // caller gets a peer made for port 0 in place of this one.
    if (!peer->WaitFor(" 001 ", std::chrono::seconds(10))) return std::make_unique<TIrcPeer>(0);
    return peer;
  }

  // One log file of the bot, whole.
  std::string LogText(const std::string &target) const {
    // A log file that cannot be opened reads as empty text.
    std::ifstream in(logDir + "/" + target + ".txt", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static int Count(const std::string &text, const std::string &what) {
    int n = 0;
    // Counts non-overlapping matches, since the search resumes after each whole match:
    // Count("aaaa", "aa") is 2.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  // Polls a log file until it holds the text, or the wait runs out.
  bool WaitForLog(const std::string &target, const std::string &what, std::chrono::seconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (LogText(target).find(what) != std::string::npos) return true;
      // The whole file is reread every 200 ms, since the bot may write the line at any time.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  QTemporaryDir dir;
  int port;
  TNgircd server;
  QProcessEnvironment env;
  QProcess bot;
  std::string logDir;
};

}  // namespace tumbler::testing
