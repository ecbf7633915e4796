#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstddef>
#include <cstring>

#include "app/servicenotifier.h"

namespace tumbler::testing {
namespace {

// A datagram socket standing in for the service manager's.
class ManagerSocket {
 public:
  // "@name" binds an abstract name.
  explicit ManagerSocket(const std::string &name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    if (name.front() == '@') addr.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                               (name.front() == '@' ? 0 : 1));
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), length) == 0;
  }
  ~ManagerSocket() { ::close(fd_); }
  bool Bound() const { return bound_; }
  // The next datagram, or "" when none is waiting.
  std::string Next() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return {};
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(ServiceNotifier, DeliversOneDatagramPerMessageToPathAndAbstractSockets) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/notify";
  const std::string abstract = "@tumbler-test-" + std::to_string(::getpid());
  for (const std::string &name : {path, abstract}) {
    SCOPED_TRACE(name);
    ManagerSocket manager(name);
    ASSERT_TRUE(manager.Bound());
    const TServiceNotifier notifier(name, -1);
    ASSERT_TRUE(notifier.Enabled());
    EXPECT_TRUE(notifier.Send("READY=1\nSTATUS=connected to irc.example.net, in #mechbay_4"));
    EXPECT_TRUE(notifier.Send("WATCHDOG=1"));
    EXPECT_EQ(manager.Next(), "READY=1\nSTATUS=connected to irc.example.net, in #mechbay_4");
    EXPECT_EQ(manager.Next(), "WATCHDOG=1");
    EXPECT_EQ(manager.Next(), "");
  }
}

TEST(ServiceNotifier, AManagerThatNeverReadsDoesNotBlockTheSender) {
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/notify";
  ManagerSocket manager(path);
  ASSERT_TRUE(manager.Bound());
  const TServiceNotifier notifier(path, -1);
  // The receiver's queue fills within a few hundred datagrams; a blocking
  // send would hang here for good.
  const std::string status = "STATUS=" + std::string(2000, 's');
  int refused = 0;
  for (int i = 0; i < 5000 && refused < 3; ++i)
    if (!notifier.Send(status)) ++refused;
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(manager.Next(), status);
}

TEST(ServiceNotifier, WithoutAUsableSocketNothingIsSent) {
  QTemporaryDir dir;
  for (const std::string &name : {std::string(), std::string("relative/notify"),
                                  dir.path().toStdString() + "/nobody-listens", "/" + std::string(200, 'x')}) {
    SCOPED_TRACE(name);
    const TServiceNotifier notifier(name, -1);
    EXPECT_FALSE(notifier.Send("READY=1"));
  }
}

TEST(ServiceNotifier, WatchdogIsFedAtHalfTheLimit) {
  const struct {
    std::int64_t usec;
    int ms;
  } cases[] = {{-1, 0}, {0, 0}, {30'000'000, 15'000}, {1'000, 1}, {500, 1}, {20'000'000'000'000, 0x7fffffff}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.usec);
    EXPECT_EQ(TServiceNotifier("@x", c.usec).WatchdogIntervalMs(), c.ms);
  }
}

TEST(ServiceNotifier, EnvironmentWatchdogBelongsToOneProcess) {
  const std::string self = std::to_string(::getpid());
  const struct {
    const char *usec, *pid;
    int ms;
  } cases[] = {{"4000000", nullptr, 2000}, {"4000000", self.c_str(), 2000}, {"4000000", "1", 0},
               {"4s", nullptr, 0},         {"", nullptr, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.usec);
    ::setenv("WATCHDOG_USEC", c.usec, 1);
    if (c.pid)
      ::setenv("WATCHDOG_PID", c.pid, 1);
    else
      ::unsetenv("WATCHDOG_PID");
    EXPECT_EQ(TServiceNotifier::FromEnvironment().WatchdogIntervalMs(), c.ms);
  }
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
}

}  // namespace
}  // namespace tumbler::testing
