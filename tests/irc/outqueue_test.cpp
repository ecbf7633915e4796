#include "irc/outqueue.h"

#include <gtest/gtest.h>

namespace tumbler {
namespace {

using Lines = std::vector<std::string>;

// Everything the sender takes, in order, until nothing more may leave.
Lines Drain(TQueue &queue) {
  Lines sent;
  while (const std::string *line = queue.Peek()) {
    sent.push_back(*line);
    queue.Pop();
  }
  return sent;
}

TEST(OutQueue, EachLineFindsItsLane) {
  const struct {
    const char *why;
    Lines pushed;
    Lines beforeWelcome;
    Lines afterWelcome;
  } cases[] = {
      {"registration and PONG only before the welcome",
       {"PRIVMSG #c :hi", "Join #c ", "CAP LS 302", "PONG :srv", "USER u h s :r", "AUTHENTICATE +"},
       {"PONG :srv", "CAP LS 302", "USER u h s :r", "AUTHENTICATE +"},
       {"Join #c ", "PRIVMSG #c :hi"}},
      {"protocol lines keep their own order, QUIT after them",
       {"QUIT :bye", "NOTICE n :x", "PART #a", "NICK RX", "PING :t"},
       {},
       {"PART #a", "NICK RX", "PING :t", "QUIT :bye", "NOTICE n :x"}},
      {"one JOIN per channel waits, whatever its letter case",
       {"Join #c ", "JOIN #C", "Join #d "},
       {},
       {"Join #c ", "Join #d "}},
  };
  for (const auto &c : cases) {
    TQueue queue;
    queue.ConnectionOpened();
    for (const std::string &line : c.pushed) queue.push_back(line);
    EXPECT_EQ(Drain(queue), c.beforeWelcome) << c.why;
    queue.Welcomed();
    EXPECT_EQ(Drain(queue), c.afterWelcome) << c.why;
  }
}

TEST(OutQueue, RegistrationCallGoesFirstAndDiesWithItsConnection) {
  TQueue queue;
  EXPECT_FALSE(queue.push_back("Join #c "));  // down: not taken
  queue.push_back("PRIVMSG #c :kept");
  queue.ConnectionOpened();
  queue.QueueRegistration("CAP LS 302");
  queue.QueueRegistration("NICK Bot-off");
  queue.push_back("PONG :a");
  queue.ConnectionLost();
  EXPECT_EQ(queue.Lines(), Lines{"PRIVMSG #c :kept"});
  queue.ConnectionOpened();
  queue.QueueRegistration("NICK Bot-off");
  queue.Welcomed();
  EXPECT_EQ(Drain(queue), (Lines{"NICK Bot-off", "PRIVMSG #c :kept"}));
}

TEST(OutQueue, ExitLetsEverythingOutQuitLast) {
  TQueue queue;
  queue.ConnectionOpened();
  queue.push_back("QUIT :bye");
  queue.push_back("PRIVMSG #c :one");
  EXPECT_EQ(queue.Peek(), nullptr);
  queue.BeginExit();
  EXPECT_EQ(Drain(queue), (Lines{"PRIVMSG #c :one", "QUIT :bye"}));
}

}  // namespace
}  // namespace tumbler
