#pragma once

// What the end-to-end tests share: a private IRC server on loopback, a home
// folder for the bot's settings and logs, the bot as a process, and its
// command line.

#include <gtest/gtest.h>
#include <signal.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/ircpeer.h"
#include "support/freeport.h"

namespace tumbler::testing {

using namespace std::chrono_literals;

// A port free on both 127.0.0.1 and ::1; 0 where there is no IPv6 loopback.
inline int FreeDualPort() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a6;
    if (v6 < 0 || ::bind(v6, reinterpret_cast<sockaddr *>(&a6), len) != 0) {
      if (v6 >= 0) ::close(v6);
      return 0;
    }
    ::getsockname(v6, reinterpret_cast<sockaddr *>(&a6), &len);
    const int port = ntohs(a6.sin6_port);
    const int v4 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a4.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool both = ::bind(v4, reinterpret_cast<sockaddr *>(&a4), sizeof a4) == 0;
    ::close(v4);
    ::close(v6);
    if (both) return port;
  }
  return 0;
}

// Asks cond until it holds or the limit passes. What it waits for is decided
// by the processes under test; the test only looks.
inline bool Eventually(const std::function<bool()> &cond, std::chrono::milliseconds limit,
                       std::chrono::milliseconds every = 50ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// A private IRC server with a plain port on 127.0.0.1, and on request a TLS
// port and the IPv6 loopback too; stopped, paused and continued by its
// process id.
class TIrcServer {
 public:
  struct TOptions {
    std::string name = "irc";  // the server is <name>.test.local
    bool ipv6 = false;         // listens on ::1 as well
    std::string certFile{}, keyFile{};  // a TLS port on a free port of its own when set
  };

  TIrcServer(const QString &dir, int port) : TIrcServer(dir, port, TOptions{}) {}
  TIrcServer(const QString &dir, int port, const TOptions &options)
      : port_(port), tlsPort_(options.certFile.empty() ? 0 : FreePort()) {
    conf_ = dir + "/" + QString::fromStdString(options.name) + ".conf";
    std::ofstream conf(conf_.toStdString());
    conf << "[Global]\n"
            "Name = " << options.name << ".test.local\n"
            "Info = Test server\n"
            "Listen = " << (options.ipv6 ? "127.0.0.1,::1" : "127.0.0.1") << "\n"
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
    if (tlsPort_ != 0)
      conf << "[SSL]\nCertFile = " << options.certFile << "\nKeyFile = " << options.keyFile
           << "\nPorts = " << tlsPort_ << "\n";
  }
  ~TIrcServer() {
    Signal(SIGCONT);
    Stop();
  }

  // Ready once every port takes connections.
  bool Start() {
    process_.start("/usr/sbin/ngircd", {"-n", "-f", conf_});
    if (!process_.waitForStarted(10000)) return false;
    for (int i = 0; i < 200; ++i) {
      if (TIrcPeer(port_).Connected() && (tlsPort_ == 0 || TIrcPeer(tlsPort_).Connected())) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  void Signal(int signal) {
    if (process_.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(process_.processId()), signal);
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    Signal(SIGTERM);
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }

  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }

 private:
  QString conf_;
  int port_, tlsPort_;
  QProcess process_;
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

// A home folder of its own for the bot's settings, a log folder in it, the
// bot as a process and its command line. No server: the tests that want one
// bring it (EndToEnd below has one ready).
class BotHarness : public ::testing::Test {
 protected:
  BotHarness() {
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    logDir = dir.path().toStdString() + "/logs";
    std::filesystem::create_directories(logDir);
  }
  ~BotHarness() override {
    if (bot.state() != QProcess::NotRunning) {
      bot.kill();
      bot.waitForFinished(5000);
    }
  }

  // Runs a command-line call of a program to completion, with input on its
  // standard input; its output in out. -1 when it did not exit on its own.
  int Run(const char *exe, const QStringList &args, const QByteArray &input = {}, QByteArray *out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (out) *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  int Tumbler(const QStringList &args, const QByteArray &input = {}, QByteArray *out = nullptr) {
    return Run(TUMBLER_EXE, args, input, out);
  }

  // The bot (or another build of it) started with the harness's home. Its
  // errors go to the test's own unless the test reads them.
  bool StartBot(const char *exe = TUMBLER_EXE, const QStringList &args = {"--headless"},
                bool forwardErrors = true) {
    bot.setProcessEnvironment(env);
    if (forwardErrors) bot.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bot.start(exe, args);
    return bot.waitForStarted(10000);
  }
  // SIGTERM, as a service manager stops it; killed if it hangs.
  void StopBot() {
    if (bot.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
    if (!bot.waitForFinished(20000)) bot.kill();
    bot.waitForFinished(5000);
  }

  // The settings a test against a server starts from: that server only, a
  // fast queue, and logs into logDir.
  bool WriteSettings(const QString &servers) {
    return Tumbler({"settings", "init"}) == 0 && Tumbler({"settings", "servers", servers}) == 0 &&
           Tumbler({"settings", "set", "Delay", "100"}) == 0 && Tumbler({"settings", "set", "Log", "1"}) == 0 &&
           Tumbler({"settings", "set", "LogDir", QString::fromStdString(logDir)}) == 0;
  }

  // One log file of the bot, whole.
  std::string LogText(const std::string &target) const {
    std::ifstream in(logDir + "/" + target + ".txt", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static int Count(const std::string &text, const std::string &what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Waits for the bot to write text into a log.
  bool WaitForLog(const std::string &target, const std::string &text, std::chrono::seconds wait) const {
    return Eventually([&] { return LogText(target).find(text) != std::string::npos; }, wait, 100ms);
  }

  QTemporaryDir dir;
  QProcessEnvironment env;
  QProcess bot;
  std::string logDir;
};

// The harness with a plain server on a free port, started by the test.
class EndToEnd : public BotHarness {
 protected:
  EndToEnd() : port(FreePort()), server(dir.path(), port) {}

  // Server up, settings written; false when either fails.
  bool Prepare() { return server.Start() && WriteSettings("127.0.0.1:" + QString::number(port)); }
  std::unique_ptr<TIrcPeer> Register(const std::string &nick) { return testing::Register(port, nick); }

  int port;
  TIrcServer server;
};

}  // namespace tumbler::testing
