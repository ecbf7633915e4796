// The program as a process: a display that does not answer, argument bytes,
// and stopping it while a host look-up hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;

class Startup : public BotHarness {};

TEST_F(Startup, ADisplayThatDoesNotAnswerMeansHeadless) {
  env.insert("DISPLAY", ":9731");
  env.remove("QT_QPA_PLATFORM");
  ASSERT_TRUE(StartBot(TUMBLER_EXE, {}, false));
  QByteArray err;
  ASSERT_TRUE(Eventually(
      [&] {
        bot.waitForReadyRead(50);
        err += bot.readAllStandardError();
        // Said once its signal handlers are in place.
        return err.contains("no settings yet") || bot.state() == QProcess::NotRunning;
      },
      10s))
      << err.toStdString();
  EXPECT_TRUE(err.contains("the display :9731 does not answer; running headless")) << err.toStdString();
  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(10000));
  EXPECT_EQ(bot.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(bot.exitCode(), 0);
}

// Runs the program with arguments as raw bytes (a QString could not hold
// them) and returns what it printed.
std::string RunWithBytes(const std::string &home, std::vector<std::string> args, int *code) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    std::vector<char *> argv{const_cast<char *>(TUMBLER_EXE)};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(TUMBLER_EXE, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return text;
}

TEST_F(Startup, ArgumentsKeepTheirBytes) {
  const std::string home = dir.path().toStdString();
  int code = -1;
  RunWithBytes(home, {"settings", "init"}, &code);
  ASSERT_EQ(code, 0);
  for (const std::string name : {"#caf\xe9", "#\xff\xfe\x80-x", "#na\xc3\xafve"}) {
    RunWithBytes(home, {"channel", name}, &code);
    ASSERT_EQ(code, 0) << name;
    EXPECT_EQ(RunWithBytes(home, {"channel"}, &code), name + "\n");
  }
}

// SIGHUP, then SIGTERM, while the server's host name never resolves: the
// program ends at once and nothing runs after its QUIT.
TEST_F(Startup, StopsWhileTheHostLookupHangs) {
  ASSERT_EQ(Tumbler({"settings", "init"}), 0);
  ASSERT_EQ(Tumbler({"settings", "servers", "irc.stall.test"}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "LogDir", QString::fromStdString(logDir)}), 0);
  ASSERT_EQ(Tumbler({"settings", "set", "Log", "1"}), 0);
  ASSERT_TRUE(StartBot(TUMBLER_STALLBOT_EXE));
  // The first attempt starts at the first tick, 10 s in.
  ASSERT_TRUE(Eventually([&] { return Count(LogText("!KivBot"), "Logging On") == 1; }, 30s));
  ::kill(static_cast<pid_t>(bot.processId()), SIGHUP);
  // The restart gives the hung look-up up and tries again a second later.
  ASSERT_TRUE(Eventually([&] { return Count(LogText("!KivBot"), "Logging On") == 2; }, 10s));
  QElapsedTimer stopping;
  stopping.start();
  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(10000)) << "still running after SIGTERM";
  const qint64 ms = stopping.elapsed();
  EXPECT_EQ(bot.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(bot.exitCode(), 0);
  std::cerr << "[ measured ] SIGTERM to exit with the look-up hanging: " << ms << " ms\n";
  EXPECT_EQ(Count(LogText("!Error"), "Time out"), 0) << LogText("!Error");
  EXPECT_EQ(Count(LogText("!KivBot"), "Logging On"), 2);
}

}  // namespace
}  // namespace tumbler::testing
