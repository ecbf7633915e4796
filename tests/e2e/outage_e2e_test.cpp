#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tumbler::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A server the test scripts line by line: it sees exactly what the bot
// sends, in order, and can vanish and come back on the same port.
class TScriptedServer {
 public:
  ~TScriptedServer() {
    Drop();
    StopListening();
  }

  bool Listen(int port = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&addr), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &size) != 0)
      return false;
    port_ = ntohs(addr.sin_port);
    return true;
  }
  void StopListening() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  int Port() const { return port_; }

  bool Accept(std::chrono::milliseconds within) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    buffer_.clear();
    return client_ >= 0;
  }
  void Drop() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

  void Send(const std::string &line) {
    const std::string data = line + "\r\n";
    ASSERT_EQ(::send(client_, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
  }

  // The next line the bot sent, or nothing when none comes in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    for (;;) {
      if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::recv(client_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Every line that comes within the time, in order.
  std::vector<std::string> LinesFor(std::chrono::milliseconds time) {
    std::vector<std::string> lines;
    const auto deadline = Clock::now() + time;
    while (Clock::now() < deadline) {
      const auto line =
          ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) break;
      lines.push_back(*line);
    }
    return lines;
  }

 private:
  int listener_ = -1, client_ = -1, port_ = 0;
  std::string buffer_;
};

bool IsJoin(const std::string &line) { return line.rfind("JOIN ", 0) == 0 || line.rfind("Join ", 0) == 0; }

// After an outage the new connection speaks registration first: the JOINs
// the game timer wanted while the server was gone were never queued, and
// none goes out before the welcome.
TEST(Outage, TheNewConnectionRegistersFirstAndJoinsOnce) {
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", home.path());
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "DISPLAY", "WAYLAND_DISPLAY", "NOTIFY_SOCKET"})
    env.remove(name);
  const auto tumblerd = [&](const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TUMBLERD_EXE, args);
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };

  TScriptedServer server;
  ASSERT_TRUE(server.Listen());
  ASSERT_EQ(tumblerd({"settings", "servers", "127.0.0.1:" + QString::number(server.Port())}), 0);
  ASSERT_EQ(tumblerd({"settings", "set", "Delay", "100"}), 0);

  QProcess bot;
  bot.setProcessEnvironment(env);
  bot.start(TUMBLERD_EXE, {});
  ASSERT_TRUE(bot.waitForStarted(10000));

  // A first connection that gets as far as wanting its channel.
  ASSERT_TRUE(server.Accept(30s));
  std::vector<std::string> first;
  while (first.size() < 3) {
    const auto line = server.ReadLine(10s);
    ASSERT_TRUE(line);
    first.push_back(*line);
  }
  EXPECT_EQ(first[0], "CAP LS 302");
  EXPECT_EQ(first[1], "NICK Bot-off");
  EXPECT_EQ(first[2].rfind("USER ", 0), 0u) << first[2];
  server.Send(":scripted.test 001 Bot-off :Welcome");
  std::optional<std::string> join;
  while ((join = server.ReadLine(20s)) && !IsJoin(*join)) {
  }
  ASSERT_TRUE(join) << "no JOIN after the welcome";

  // The server goes away for longer than two of the game timer's ticks.
  server.Drop();
  const int port = server.Port();
  server.StopListening();
  std::this_thread::sleep_for(25s);
  ASSERT_TRUE(server.Listen(port));

  // Back-off lets the bot try again within a minute.
  ASSERT_TRUE(server.Accept(60s)) << "the bot did not come back";
  const std::vector<std::string> beforeWelcome = server.LinesFor(3s);
  // A server silent to CAP is not waited for longer than the registration.
  ASSERT_EQ(beforeWelcome.size(), 3u) << ::testing::PrintToString(beforeWelcome);
  EXPECT_EQ(beforeWelcome[0], "CAP LS 302");
  EXPECT_EQ(beforeWelcome[1], "NICK Bot-off");
  EXPECT_EQ(beforeWelcome[2].rfind("USER ", 0), 0u);

  server.Send(":scripted.test 001 Bot-off :Welcome");
  while ((join = server.ReadLine(15s)) && !IsJoin(*join)) {
  }
  ASSERT_TRUE(join) << "no JOIN after the second welcome";
  // One JOIN for the channel, not one for each tick missed while down.
  for (const std::string &line : server.LinesFor(2s)) EXPECT_FALSE(IsJoin(line)) << line;

  ::kill(static_cast<pid_t>(bot.processId()), SIGTERM);
  ASSERT_TRUE(bot.waitForFinished(20000));
  EXPECT_EQ(bot.exitCode(), 0);
}

}  // namespace
}  // namespace tumbler::testing
