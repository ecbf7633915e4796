#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The daemon as a service manager runs it: its own home, no display.
class Daemon : public BotHarness {
 protected:
  Daemon() {
    // Not under a system service manager either: that changes the hints.
    for (const char *name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "INVOCATION_ID", "MANAGERPID"})
      env.remove(name);
  }
  int Tumblerd(const QStringList &args, QByteArray *out = nullptr) { return Run(TUMBLERD_EXE, args, {}, out); }
  void Start() { ASSERT_TRUE(StartBot(TUMBLERD_EXE, {}, false)); }
  void Signal(int signo) { ::kill(static_cast<pid_t>(bot.processId()), signo); }
  // Asks `tumblerd status` until it exits with code, for at most limit.
  bool StatusBecomes(int code, std::chrono::seconds limit) {
    return Eventually([&] { return Tumblerd({"status"}) == code; }, limit, 200ms);
  }
};

// The service manager's end of NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string &path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
  }
  ~NotifySocket() { ::close(fd_); }
  bool Bound() const { return bound_; }
  // The next message and when it came; nothing by the deadline gives "".
  std::pair<std::string, Clock::time_point> Next(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return {"", Clock::now()};
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return {n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "", Clock::now()};
  }
  // The next message other than a watchdog ping.
  std::string NextNotWatchdog(std::chrono::milliseconds limit) {
    for (;;) {
      auto [message, at] = Next(limit);
      if (message != "WATCHDOG=1") return message;
    }
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST_F(Daemon, TellsTheServiceManagerReadinessStatusAndLiveness) {
  const std::string path = dir.path().toStdString() + "/notify";
  NotifySocket manager(path);
  ASSERT_TRUE(manager.Bound());
  env.insert("NOTIFY_SOCKET", QString::fromStdString(path));
  env.insert("WATCHDOG_USEC", "1000000");
  ASSERT_NO_FATAL_FAILURE(Start());

  // Never `settings init`, whose servers are a public network.
  EXPECT_EQ(manager.Next(10s).first, "READY=1\nSTATUS=no settings: run tumblerd settings servers HOST[:PORT]");
  QByteArray shown;
  EXPECT_EQ(Tumblerd({"status"}, &shown), 3);
  EXPECT_TRUE(shown.contains("state: no settings\n")) << shown.data();
  EXPECT_TRUE(shown.endsWith("\nhint: run tumblerd settings servers HOST[:PORT]\n")) << shown.data();
  // Fed at half the limit, from the event loop, and never late.
  std::vector<Clock::time_point> pings;
  while (pings.size() < 4) {
    const auto [message, at] = manager.Next(5s);
    ASSERT_EQ(message, "WATCHDOG=1");
    pings.push_back(at);
  }
  // One ping held up by a busy machine makes the next gap short, so the
  // half-limit pace is checked over the whole run; no gap may reach the limit.
  for (std::size_t i = 1; i < pings.size(); ++i) {
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(pings[i] - pings[i - 1]);
    EXPECT_LT(gap, 1000ms);
  }
  const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(pings.back() - pings.front());
  EXPECT_GE(span / static_cast<int>(pings.size() - 1), 400ms);

  Signal(SIGHUP);
  const std::string reloading = manager.NextNotWatchdog(5s);
  EXPECT_EQ(reloading.rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u) << reloading;
  EXPECT_EQ(manager.NextNotWatchdog(5s).rfind("READY=1\nSTATUS=", 0), 0u);

  Signal(SIGTERM);
  EXPECT_EQ(manager.NextNotWatchdog(5s), "STOPPING=1");
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(bot.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(bot.exitCode(), 0);
}

TEST_F(Daemon, StatusFollowsTheBotAndTheJournalGetsEachChange) {
  const int port = FreePort();
  TIrcServer server(dir.path(), port);
  ASSERT_TRUE(server.Start());
  const QString address = "127.0.0.1:" + QString::number(port);
  ASSERT_EQ(Tumblerd({"settings", "init"}), 0);
  ASSERT_EQ(Tumblerd({"settings", "servers", address}), 0);
  ASSERT_EQ(Tumblerd({"settings", "set", "Delay", "100"}), 0);
  EXPECT_EQ(Tumblerd({"status"}), 4);

  ASSERT_NO_FATAL_FAILURE(Start());
  // The first attempt waits ten seconds: running, not connected.
  ASSERT_TRUE(StatusBecomes(3, 10s));
  ASSERT_TRUE(StatusBecomes(0, 60s));
  QByteArray shown;
  EXPECT_EQ(Tumblerd({"status"}, &shown), 0);
  EXPECT_TRUE(shown.contains("state: connected\nserver: " + address.toUtf8() + "\nnick: Bot-off\n")) << shown.data();

  // Killed outright: the file it leaves behind does not pass for a bot.
  bot.kill();
  ASSERT_TRUE(bot.waitForFinished(10000));
  EXPECT_EQ(Tumblerd({"status"}, &shown), 4);
  EXPECT_TRUE(shown.contains("has ended")) << shown.data();
  const QString journal = bot.readAllStandardError();
  // Each line names the program as it was started.
  for (const QString &line : {QString("tumblerd: waiting 10 s before the next attempt\n"),
                              "tumblerd: connecting to " + address + "\n",
                              "tumblerd: connected to " + address + "\n",
                              "tumblerd: registered on " + address + " as Bot-off\n"})
    EXPECT_TRUE(journal.contains(line)) << journal.toStdString();

  // Stopped cleanly: no file at all.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(StatusBecomes(3, 10s));
  Signal(SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(Tumblerd({"status"}, &shown), 4);
  EXPECT_TRUE(shown.contains("no ")) << shown.data();
}

// Two bots of one settings folder would register side by side and share
// one status file: the second one does not start.
TEST_F(Daemon, ASecondBotOfTheSameSettingsRefusesToStart) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(StatusBecomes(3, 10s));
  const QString first = QString::number(bot.processId());
  QProcess second;
  second.setProcessEnvironment(env);
  second.start(TUMBLERD_EXE, {});
  ASSERT_TRUE(second.waitForFinished(30000)) << "the second bot runs";
  EXPECT_EQ(second.exitCode(), 1);
  const QString said = second.readAllStandardError();
  EXPECT_TRUE(said.contains("a bot already runs with the settings in ")) << said.toStdString();
  EXPECT_TRUE(said.contains("(process " + first + "); this one does not start.")) << said.toStdString();
  QByteArray shown;
  EXPECT_EQ(Tumblerd({"status"}, &shown), 3);
  EXPECT_TRUE(shown.contains("pid: " + first.toUtf8() + "\n")) << shown.data();
  StopBot();
}

// The usage of the command asked about, under the name the program was
// started as, on standard output.
TEST_F(Daemon, HelpAfterACommandIsThatCommandsUsage) {
  const struct {
    QStringList args;
    QByteArray starts;
    QByteArray lacks;
  } cases[] = {
      {{"settings", "--help"}, "usage: tumblerd settings init ", "tumblerd try"},
      {{"keys", "list", "--help"}, "usage: tumblerd keys list | show NAME", "tumblerd settings"},
      {{"status", "--help"}, "usage: tumblerd status ", "tumblerd channel"},
      {{"--help"}, "usage: tumblerd [--headless]", "\ntumbler "},
  };
  for (const auto &c : cases) {
    QByteArray out;
    EXPECT_EQ(Tumblerd(c.args, &out), 0) << c.args.join(' ').toStdString();
    EXPECT_TRUE(out.startsWith(c.starts)) << out.toStdString();
    EXPECT_FALSE(out.contains(c.lacks)) << out.toStdString();
  }
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(TUMBLERD_EXE, {"settings", "set", "Dealy", "1500"});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(p.readAllStandardError().startsWith("tumblerd: no setting is called 'Dealy'; did you mean Delay?\n"));
}

}  // namespace
}  // namespace tumbler::testing
