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

// A server that pings faster than the bot may answer gets the newest answers.
TEST(OutQueue, AtMostEightPongsWaitTheNewestKept) {
  TQueue queue;
  queue.ConnectionOpened();
  for (int i = 1; i <= 1000; ++i) queue.push_back("PONG :" + std::to_string(i));
  EXPECT_EQ(queue.size(), TQueue::kPongLimit);
  const Lines sent = Drain(queue);
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent.front(), "PONG :993");
  EXPECT_EQ(sent.back(), "PONG :1000");
}

// However many ask, the queue holds a bounded number of lines: commands are
// refused past kTotalLimit, and nothing but PONG, registration and QUIT is
// taken past kHardLimit.
TEST(OutQueue, TheWholeQueueIsBounded) {
  TQueue queue;
  queue.ConnectionOpened();
  queue.Welcomed();
  std::size_t requesters = 0;
  for (; !queue.Full("newcomer"); ++requesters) {
    const TQueue::TReceivedLine charge(queue, "p" + std::to_string(requesters));
    for (std::size_t i = 0; i < TQueue::kRequesterLimit; ++i) queue.push_back("PRIVMSG #c :answer");
  }
  EXPECT_EQ(requesters, TQueue::kTotalLimit / TQueue::kRequesterLimit);
  EXPECT_TRUE(queue.Full("p0"));
  // Lines queued outside a command (joiners' greetings, timers) stop at the hard limit.
  std::size_t taken = 0;
  for (int i = 0; i < 10000; ++i) taken += queue.push_back("NOTICE j" + std::to_string(i) + " :hi");
  EXPECT_EQ(queue.size(), TQueue::kHardLimit);
  EXPECT_EQ(taken, TQueue::kHardLimit - TQueue::kTotalLimit);
  EXPECT_EQ(queue.TakeFull(), 10000 - taken);
  EXPECT_FALSE(queue.push_back("Join #new"));
  queue.PushFrontFor("p1", "NOTICE p1 :wait");
  EXPECT_EQ(queue.size(), TQueue::kHardLimit);
  // What must go is still taken.
  EXPECT_TRUE(queue.push_back("PONG :srv"));
  EXPECT_TRUE(queue.push_back("QUIT :bye"));
  EXPECT_EQ(queue.size(), TQueue::kHardLimit + 2);
  // Drained, it takes commands again.
  EXPECT_EQ(Drain(queue).size(), TQueue::kHardLimit + 2);
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.Full("newcomer"));
}

// Leaving with a long queue: the PONG, the protocol lines and the QUIT go,
// a few answers before the QUIT, the rest dropped and counted.
TEST(OutQueue, ExitSendsAFewAnswersAndDropsTheRest) {
  const struct {
    std::size_t answers, sent;
  } cases[] = {{0, 0}, {3, 3}, {TQueue::kExitReplies, TQueue::kExitReplies}, {250, TQueue::kExitReplies}};
  for (const auto &c : cases) {
    TQueue queue;
    queue.ConnectionOpened();
    queue.Welcomed();
    for (std::size_t i = 0; i < c.answers; ++i) {
      const TQueue::TReceivedLine charge(queue, "p" + std::to_string(i % 25));
      queue.push_back("PRIVMSG #c :" + std::to_string(i));
    }
    queue.push_back("PART #old");
    queue.push_back("PONG :srv");
    queue.BeginExit();
    queue.push_back("QUIT :bye");
    const Lines sent = Drain(queue);
    ASSERT_EQ(sent.size(), c.sent + 3) << c.answers;
    EXPECT_EQ(sent[0], "PONG :srv");
    EXPECT_EQ(sent[1], "PART #old");
    EXPECT_EQ(sent.back(), "QUIT :bye");
    EXPECT_EQ(queue.TakeExitDropped(), c.answers - c.sent);
    EXPECT_TRUE(queue.empty());
  }
}

// A line is out of the queue while it is written; one the socket did not
// take goes back where it was, unless its connection is gone meanwhile.
TEST(OutQueue, ATakenLineGoesBackToItsPlace) {
  TQueue queue;
  queue.ConnectionOpened();
  queue.Welcomed();
  for (const char *nick : {"al", "bo"}) {
    const TQueue::TReceivedLine charge(queue, nick);
    queue.push_back(std::string("PRIVMSG #c :") + nick + "1");
    queue.push_back(std::string("PRIVMSG #c :") + nick + "2");
  }
  const Lines before = queue.Lines();
  auto out = queue.Take();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->line, "PRIVMSG #c :al1");
  EXPECT_EQ(queue.size(), 3u);
  {
    // Queued while the line was out (a bot's OnDisconect, say).
    const TQueue::TReceivedLine charge(queue, "cy");
    queue.push_back("PRIVMSG #c :cy1");
  }
  queue.PutBack(std::move(*out));
  EXPECT_EQ(Drain(queue), (Lines{"PRIVMSG #c :al1", "PRIVMSG #c :bo1", "PRIVMSG #c :cy1", "PRIVMSG #c :al2",
                                 "PRIVMSG #c :bo2"}));
  EXPECT_EQ(before.size(), 4u);

  // A registration line of a lost connection is not sent on the next one.
  queue.ConnectionOpened();
  queue.QueueRegistration("PASS secret");
  queue.QueueRegistration("NICK Bot-off");
  out = queue.Take();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->line, "PASS secret");
  queue.ConnectionLost();
  queue.ConnectionOpened();
  queue.PutBack(std::move(*out));
  EXPECT_TRUE(queue.empty());
}

// A line answering one the requester sent.
void Ask(TQueue &queue, const char *who, const char *text) {
  const TQueue::TReceivedLine charge(queue, who);
  queue.push_back(std::string("PRIVMSG #c :") + text);
}

// Most lanes hold one answer and empty at once: the next requester's lane
// takes the emptied one's place. A taken line put back still returns to the
// lane of whoever it was charged to, in whatever letter case they came.
TEST(OutQueue, LanesThatEmptyAndOpenAgainKeepTheirRequesters) {
  TQueue queue;
  queue.ConnectionOpened();
  queue.Welcomed();
  Ask(queue, "Al@Host.Example", "a1");
  auto out = queue.Take();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->requester, "al@host.example");
  EXPECT_TRUE(queue.empty());
  Ask(queue, "bo@host.example", "b1");
  Ask(queue, "bo@host.example", "b2");
  Ask(queue, "AL@HOST.EXAMPLE", "a2");
  EXPECT_EQ(queue.Waiting("al@Host.example"), 1u);
  EXPECT_EQ(queue.Waiting("BO@host.example"), 2u);
  queue.PutBack(std::move(*out));
  EXPECT_EQ(queue.Waiting("al@host.example"), 2u);
  EXPECT_EQ(Drain(queue), (Lines{"PRIVMSG #c :a1", "PRIVMSG #c :b1", "PRIVMSG #c :a2", "PRIVMSG #c :b2"}));

  // A line queued inside another's handling is charged to the inner one;
  // after it, to the outer one again, and outside both to the bot.
  {
    const TQueue::TReceivedLine outer(queue, "Cy@Host.Example");
    Ask(queue, "dee@host.example", "d1");
    queue.push_back("PRIVMSG #c :c1");
  }
  queue.push_back("PRIVMSG #c :bot");
  EXPECT_EQ(queue.Waiting("cy@host.example"), 1u);
  EXPECT_EQ(queue.Waiting("dee@host.example"), 1u);
  EXPECT_EQ(queue.Waiting(""), 1u);
  EXPECT_EQ(Drain(queue), (Lines{"PRIVMSG #c :d1", "PRIVMSG #c :c1", "PRIVMSG #c :bot"}));
}

// One TOutgoing taken into again and again: each take says only its own
// line's lane and requester, whatever the last one left in it.
TEST(OutQueue, ATakeIntoAUsedOutgoingCarriesOnlyItsOwnLine) {
  TQueue queue;
  queue.ConnectionOpened();
  queue.Welcomed();
  TQueue::TOutgoing out;
  EXPECT_FALSE(queue.Take(out));
  Ask(queue, "somebody-long@host.example", "s1");
  ASSERT_TRUE(queue.Take(out));
  EXPECT_EQ(out.requester, "somebody-long@host.example");
  queue.push_back("PING :x");
  ASSERT_TRUE(queue.Take(out));
  EXPECT_EQ(out.line, "PING :x");
  EXPECT_EQ(out.lane, TQueue::TPick::Protocol);
  EXPECT_EQ(out.requester, "");
  Ask(queue, "Al@h", "a1");
  Ask(queue, "bo@h", "b1");
  ASSERT_TRUE(queue.Take(out));
  EXPECT_EQ(out.requester, "al@h");
  queue.PutBack(std::move(out));
  EXPECT_EQ(queue.Waiting("al@h"), 1u);
  EXPECT_EQ(Drain(queue), (Lines{"PRIVMSG #c :a1", "PRIVMSG #c :b1"}));
}

// The check made for the line being handled finds the lane of the person it
// is charged to, in whatever letter case they came, as Full does by name.
TEST(OutQueue, TheLineRequesterIsFullWhenTheirLaneOrTheQueueIs) {
  const struct {
    const char *why;
    const char *asker;
    std::size_t asked;     // lines charged to asker beforehand
    std::size_t others;    // lines charged to others, in lanes of 20
    const char *handling;  // the requester of the line being handled
    bool full;
  } cases[] = {
      {"an empty lane", "al@h", 0, 0, "al@h", false},
      {"one short of the limit", "al@h", TQueue::kRequesterLimit - 1, 0, "al@h", false},
      {"at the limit", "al@h", TQueue::kRequesterLimit, 0, "al@h", true},
      {"at the limit, asked in capitals", "Al@H", TQueue::kRequesterLimit, 0, "AL@h", true},
      {"a nick alone, in capitals", "Al", TQueue::kRequesterLimit, 0, "aL", true},
      {"someone else's full lane", "bo@h", TQueue::kRequesterLimit, 0, "al@h", false},
      {"the whole queue full", "bo@h", 0, TQueue::kTotalLimit, "al@h", true},
      {"the whole queue one short", "bo@h", 0, TQueue::kTotalLimit - 1, "al@h", false},
  };
  for (const auto &c : cases) {
    TQueue queue;
    queue.ConnectionOpened();
    queue.Welcomed();
    for (std::size_t i = 0; i < c.asked; ++i) Ask(queue, c.asker, "x");
    for (std::size_t i = 0; i < c.others; ++i) {
      const TQueue::TReceivedLine charge(queue, "p" + std::to_string(i / TQueue::kRequesterLimit));
      queue.push_back("PRIVMSG #c :answer");
    }
    const TQueue::TReceivedLine charge(queue, c.handling);
    EXPECT_EQ(queue.LineRequesterFull(), c.full) << c.why;
    EXPECT_EQ(queue.Full(c.handling), c.full) << c.why;
  }
}

// A sent line's room builds the next one: it comes back empty, and the room
// of an outsized line is not kept.
TEST(OutQueue, ARecycledLineLendsItsRoomEmpty) {
  TQueue queue;
  EXPECT_EQ(queue.LineRoom().capacity(), std::string().capacity());
  std::string sent(300, 'x');
  const std::size_t room = sent.capacity();
  queue.Recycle(std::move(sent));
  const std::string lent = queue.LineRoom();
  EXPECT_TRUE(lent.empty());
  EXPECT_EQ(lent.capacity(), room);
  EXPECT_EQ(queue.LineRoom().capacity(), std::string().capacity());  // lent once
  queue.Recycle(std::string(100000, 'y'));
  EXPECT_EQ(queue.LineRoom().capacity(), std::string().capacity());
}

}  // namespace
}  // namespace tumbler
