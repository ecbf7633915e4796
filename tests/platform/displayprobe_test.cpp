/*
 * ParseDisplay turns a display string into either a unix socket path under a given socket
 * directory or a TCP host and port. DisplayAnswers probes such an endpoint. The second test binds
 * a real listening socket at the path the parser produces, so the two functions are checked
 * together.
 */
#include "platform/displayprobe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstring>

namespace tumbler {
namespace {

TEST(DisplayProbe, WhereADisplayListens) {
  struct Case {
    const char *display;
    const char *socketPath;
    const char *host;
    int port;
  } cases[] = {
      {":0", "/x11/X0", "", 0},
      {":12.1", "/x11/X12", "", 0},
      {"unix:3", "/x11/X3", "", 0},
      {"/run/launch/org.x:0", "/run/launch/org.x", "", 0},
      {"remote.test:2", "", "remote.test", 6002},
      {"localhost:10.0", "", "localhost", 6010},
      {"", "", "", 0},
      {"nonsense", "", "", 0},
      {":x", "", "", 0},
  };
  for (const auto &c : cases) {
    // The socket path is the directory plus "X" and the display number, and any screen after a dot
    // is dropped. A TCP port is 6000 plus the display number, so remote.test:2 gives 6002.
    const TDisplayEndpoint e = ParseDisplay(c.display, "/x11");
    EXPECT_EQ(e.socketPath, c.socketPath) << c.display;
    EXPECT_EQ(e.host, c.host) << c.display;
    EXPECT_EQ(e.port, c.port) << c.display;
  }
}

TEST(DisplayProbe, AnswersOnlyWhereSomethingListens) {
  QTemporaryDir dir;
  const std::string socketDir = dir.path().toStdString();
  // In the fresh directory nothing is bound at X7 yet, so the 200 ms probe must fail there as well
  // as for an unparsable display.
  EXPECT_FALSE(DisplayAnswers(ParseDisplay(":7", socketDir), 200));
  EXPECT_FALSE(DisplayAnswers(ParseDisplay("nonsense", socketDir), 200));

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = socketDir + "/X7";
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_TRUE(DisplayAnswers(ParseDisplay(":7", socketDir), 200));
  ::close(fd);
}

}  // namespace
}  // namespace tumbler
