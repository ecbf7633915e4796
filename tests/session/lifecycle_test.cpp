#include <gtest/gtest.h>

#include "support/sessionfixture.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

class Lifecycle : public SessionFixture {
 protected:
  Lifecycle() {
    UseServers({"irc.one.test", "irc.two.test:6697", "irc.three.test"}, "Arlo Tarvik's Bot");
  }
  void Tick() { session->MainTimer.Tick(); }
  // A tick that starts an attempt, and the server taking it.
  void Connect() {
    Tick();
    conn->Accept();
  }
};

TEST_F(Lifecycle, NothingHappensWithoutSettings) {
  std::filesystem::remove_all(root / "config");
  Tick();
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(conn->opens, 0);
  EXPECT_FALSE(TSettingsStore(root / "config").KeyExists(kTumblerKey));
}

TEST_F(Lifecycle, ConnectionStartTakesItsCopiesAndOpens) {
  Key().WriteInteger("Server", 1);
  Tick();
  EXPECT_TRUE(session->Started);
  EXPECT_EQ(conn->address, "irc.two.test");
  EXPECT_EQ(conn->port, "6697");
  EXPECT_EQ(conn->opens, 1);
  EXPECT_EQ(session->MainTimer.Interval(), 2000);
  EXPECT_EQ(session->PassiveNick, "Bot-off");
  EXPECT_EQ(session->ActivationPhrase, "Uvl Ap");
  EXPECT_EQ(LogLines("!KivBot").back(), "Logging On to IRC Server irc.two.test:6697 : NOW");
}

TEST_F(Lifecycle, RegistersWithoutAnEmptyPassword) {
  Connect();
  EXPECT_EQ(QueueLines(), (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Arlo Tarvik's Bot"}));
  EXPECT_EQ(bot.events, Lines{"OnConnect()"});
  EXPECT_EQ(LogLines("!KivBot").back(), "Connected to server : NOW");

  session->Queue.clear();
  Key().WriteString("Password", "sekrit");
  conn->Accept();
  EXPECT_EQ(QueueLines().at(1), "PASS sekrit");
}

TEST_F(Lifecycle, QueuedLinesLeaveOnePerTick) {
  Connect();
  conn->OnLineReceived(":srv 001 Bot-off :Welcome", true);
  session->Queue.clear();
  session->IRC->SendRaw("one");
  session->IRC->SendRaw("two");
  session->IRC->SendRaw("three");
  for (int i = 0; i < 4; ++i) Tick();  // the fourth finds the queue empty
  EXPECT_EQ(conn->written, (Lines{"one", "two", "three"}));
  EXPECT_TRUE(session->Queue.empty());
}

// A server answers anything before registration with 451 and may close;
// only the registration and the PONG to its PING leave before the welcome.
TEST_F(Lifecycle, RegistrationLeavesFirstOnANewConnection) {
  session->IRC->SendRaw("Join #early ");  // while down: not taken
  session->IRC->Say("#c", "left over");
  Tick();
  Tick();  // connecting: nothing is sent
  EXPECT_TRUE(conn->written.empty());
  conn->Accept();
  session->IRC->JoinChannel("#c", "");
  session->IRC->JoinChannel("#c", "");  // one JOIN per channel waits
  for (int i = 0; i < 4; ++i) Tick();
  conn->OnLineReceived("PING :srv", true);
  Tick();
  EXPECT_EQ(conn->written, (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Arlo Tarvik's Bot",
                                  "PONG :srv"}));
  conn->OnLineReceived(":srv 001 Bot-off :Welcome", true);
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(conn->written, (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Arlo Tarvik's Bot",
                                  "PONG :srv", "Join #c ", "PRIVMSG #c :left over"}));
}

// A PONG answers its own connection's PING; after a drop it is meaningless.
TEST_F(Lifecycle, PongsAndRegistrationDieWithTheirConnection) {
  Connect();
  conn->OnLineReceived("PING :old", true);
  conn->connected = false;
  conn->OnDisconnect();
  EXPECT_EQ(QueueLines(), Lines{});
  Tick();
  conn->Accept();
  EXPECT_EQ(QueueLines(), (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Arlo Tarvik's Bot"}));
}

TEST_F(Lifecycle, TimeOutMovesToTheNextServerAndWraps) {
  Key().WriteInteger("Server", 2);
  Tick();
  conn->OnTimeOut();
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(session->MainTimer.Interval(), 1000);
  EXPECT_EQ(bot.events, Lines{"OnDisconect()"});
  EXPECT_EQ(LogLines("!Error").back(), "Time out on connection... re-trying : NOW");
  Tick();
  EXPECT_EQ(conn->address, "irc.one.test");
}

TEST_F(Lifecycle, DropRetriesTheSameServer) {
  Connect();
  session->TCLineReceived(":irc.test 001 Bot-off :Welcome");
  ASSERT_EQ(session->CurrentNick, "Bot-off");
  conn->connected = false;
  conn->OnDisconnect();
  EXPECT_EQ(LogLines("!Error").back(), "Disconected... Reconecting : NOW");
  EXPECT_EQ(Key().ReadInteger("Server"), 0);
  Tick();
  EXPECT_EQ(conn->address, "irc.one.test");
  EXPECT_EQ(conn->opens, 2);
}

// Not let in: the server would not have the bot, so the next one is tried.
TEST_F(Lifecycle, DropBeforeTheWelcomeMovesToTheNextServer) {
  Connect();
  conn->connected = false;
  conn->OnDisconnect();
  EXPECT_EQ(LogLines("!Error").back(), "Disconected... Reconecting : NOW");
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
  Tick();
  EXPECT_EQ(conn->address, "irc.two.test");
}

// Unattended, a failed attempt must lead to the next one by itself.
TEST_F(Lifecycle, FailedAttemptsCountAsTimeOuts) {
  conn->openFails = true;
  Tick();
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(Key().ReadInteger("Server"), 1);
  EXPECT_EQ(LogLines("!Error").front(), "Could not connect to irc.one.test : Host name is empty : NOW");

  conn->openFails = false;
  Tick();
  conn->lastError = "Connection refused";
  conn->OnConnect();  // reported, but not connected
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(Key().ReadInteger("Server"), 2);
  EXPECT_TRUE(QueueLines().empty());
}

TEST_F(Lifecycle, ResartClosesAndReconnectsToTheSameServer) {
  Connect();
  bot.events.clear();
  session->mnuResartClick();
  EXPECT_FALSE(conn->connected);
  EXPECT_EQ(bot.events, Lines{"OnDisconect()"});
  EXPECT_EQ(session->MainTimer.Interval(), 1000);
  Tick();
  EXPECT_EQ(conn->address, "irc.one.test");
}

TEST_F(Lifecycle, ExitSendsEverythingThenQuits) {
  bool closed = false;
  session->OnClosed = [&] { closed = true; };
  Connect();
  session->MainTimer.SetEnabled(true);
  session->mnuExitClick();
  EXPECT_FALSE(session->MainTimer.Enabled());
  EXPECT_EQ(conn->written, (Lines{"CAP LS 302", "NICK Bot-off", "USER Bot tarvik example.org :Arlo Tarvik's Bot",
                                  "QUIT :Kiv's Tumbler V. 2.7"}));
  EXPECT_EQ(bot.events, (Lines{"OnConnect()", "OnDisconect()"}));
  EXPECT_FALSE(conn->connected);
  EXPECT_TRUE(closed);
}

TEST_F(Lifecycle, ExitEndsWhenTheServerClosesHalfWay) {
  Connect();
  conn->dropAfter = 1;
  bool closed = false;
  session->OnClosed = [&] { closed = true; };
  session->mnuExitClick();
  EXPECT_EQ(conn->written.size(), 1u);
  EXPECT_EQ(session->Queue.size(), 3u);
  EXPECT_EQ(bot.events, Lines{"OnConnect()"});
  EXPECT_TRUE(closed);
}

TEST_F(Lifecycle, ExitEndsEvenWhenAWriteFails) {
  Connect();
  conn->writeFails = true;
  bool closed = false;
  session->OnClosed = [&] { closed = true; };
  session->mnuExitClick();
  EXPECT_EQ(conn->closes, 1);
  EXPECT_TRUE(closed);
}

// With nobody to press "Resart", an error while handling a drop must not
// leave the session waiting on a dead connection.
// The log is a record, not a precondition: a log that cannot be written
// neither stops a restart nor the next attempt.
TEST_F(Lifecycle, FailingLogStillRestartsAndConnects) {
  Connect();
  std::ofstream(root / "blocker") << "x";
  Key().WriteString("LogDir", (root / "blocker").string());
  conn->connected = false;
  ::testing::internal::CaptureStderr();
  conn->OnDisconnect();
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(session->MainTimer.Interval(), 1000);
  Tick();
  EXPECT_TRUE(session->Started);
  EXPECT_EQ(conn->opens, 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Log line not written"), std::string::npos);
}

// Only the welcome lets answers out: a log that cannot be written must not
// keep them in for good.
TEST_F(Lifecycle, TheWelcomeOpensTheQueueEvenWhenItsLogLineFails) {
  Connect();
  std::ofstream(root / "blocker") << "x";
  Key().WriteString("LogDir", (root / "blocker").string());
  ::testing::internal::CaptureStderr();
  conn->OnLineReceived(":srv 001 Bot-off :Welcome", true);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(session->Queue.Link(), TQueue::TLink::Registered);
}

TEST_F(Lifecycle, ExitWhileDownOnlyQueuesTheQuit) {
  session->mnuExitClick();
  EXPECT_EQ(QueueLines(), Lines{"QUIT :Kiv's Tumbler V. 2.7"});
  EXPECT_TRUE(bot.events.empty());
}

TEST_F(Lifecycle, BotTimersRaiseTheirIndexWhateverTheConnection) {
  session->IRC->StartTimer(3, 500);
  session->Timers[2]->Tick();
  session->Timers[7]->Tick();
  EXPECT_EQ(bot.events, (Lines{"OnTimer(2)", "OnTimer(7)"}));
}

}  // namespace
}  // namespace tumbler::testing
