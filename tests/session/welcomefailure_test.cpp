#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "net/netsupport.h"
#include "platform/countdown.h"
#include "session/textclientconnection.h"
#include "session/tfrmmain.h"
#include "support/recordingbot.h"

namespace tumbler::testing {
namespace {

// The session over its real text-client connection with two servers, both
// scripted by the test on 127.0.0.1; its timers are ticked by hand.
class WelcomeFailure : public ::testing::Test {
 protected:
  WelcomeFailure() : clock("NOW", 0) {
    root = std::filesystem::path(dir.path().toStdString());
    auto key = TSettingsStore(root / "config").OpenKey(kTumblerKey, true);
    key->WriteInteger("Server", 0);
    key->WriteInteger("Servers", 1);
    key->WriteString("servers0", "127.0.0.1:" + first.PortText());
    key->WriteString("servers1", "127.0.0.1:" + second.PortText());
    key->WriteInteger("Delay", 2000);
    key->WriteInteger("CharNumber", 250);
    key->WriteString("ActiveNickName", "RX-2207");
    key->WriteString("PassiveNickName", "Bot-off");
    key->WriteString("Password", "");
    key->WriteString("UserName", "Bot");
    key->WriteString("HostName", "tarvik");
    key->WriteString("ServerName", "example.org");
    key->WriteString("RealName", "Real");
    key->WriteString("LogDir", (root / "logs").string());
    key->WriteBool("Log", true);
    key->WriteInteger("PingTimeout", 30);
    // One line per tick: the script decides when each line may leave.
    key->WriteInteger("Burst", 0);
  }
  TSettingsKey Key() { return *TSettingsStore(root / "config").OpenKey(kTumblerKey, true); }

  void Start() {
    TSessionOptions options;
    options.settingsRoot = root / "config";
    options.logDir = root / "logs";
    options.clock = &clock;
    options.manualTimers = true;
    options.random = [] { return 0.5; };
    options.connection = MakeTextClientConnection(&countdown);
    session = std::make_unique<TfrmMain>(std::move(options));
    session->Bot = &bot;
  }
  // One tick starts an attempt; the listener takes it.
  TRawPeer Connect(TRawListener &listener) {
    session->MainTimer.Tick();
    TRawPeer peer = listener.Accept();
    EXPECT_TRUE(peer.Valid());
    EXPECT_TRUE(RunUntil([&] { return session->TC().Connected(); }));
    return peer;
  }
  // Ticks until the bot has sent this line; what came before it is skipped.
  void Expect(TRawPeer &peer, const std::string &line) {
    const std::string want = line + "\r\n";
    for (int tick = 0; tick < 10 && received.find(want) == std::string::npos; ++tick) {
      session->MainTimer.Tick();
      RunUntil([&] {
        peer.Drain(received);
        return received.find(want) != std::string::npos;
      }, 500);
    }
    const auto at = received.find(want);
    ASSERT_NE(at, std::string::npos) << line << " in: " << received;
    received.erase(0, at + want.size());
  }
  void Send(TRawPeer &peer, const std::string &line) {
    const std::size_t before = bot.events.size();
    peer.Send(line + "\r\n");
    ASSERT_TRUE(RunUntil([&] { return bot.events.size() > before; })) << line;
  }
  // True once the bot has closed its end.
  static bool ClosedByBot(TRawPeer &peer) {
    std::string rest;
    return RunUntil([&] { return !peer.Drain(rest); }, 2000);
  }
  std::string ErrorLog() const {
    std::ifstream in(root / "logs" / "!Error.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::int32_t ServerIndex() { return Key().ReadInteger("Server"); }

  QTemporaryDir dir;
  std::filesystem::path root;
  TFixedClock clock;
  TCountdown countdown{true};
  TRawListener first, second;
  TRecordingBot bot;
  std::unique_ptr<TfrmMain> session;
  std::string received;
};

// The first server refuses the bot before letting it in, in the ways
// servers do; the next attempt goes to the second one, after the back-off.
TEST_F(WelcomeFailure, ADropBeforeTheWelcomeMovesOnToTheNextServer) {
  struct Case {
    const char *name;
    std::string answer;  // what the first server says before it closes
  } cases[] = {
      {"K-line", "ERROR :Closing Link: 127.0.0.1 (K-Lined)\r\n"},
      // A TLS server reading a plain NICK: an alert, then the close.
      {"TLS port", std::string("\x15\x03\x03\x00\x02\x02\x46", 7)},
      {"silent close", ""},
  };
  Start();
  int delay = 1000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ServerIndex(), 0);
    TRawPeer peer = Connect(first);
    Expect(peer, "USER Bot tarvik example.org :Real");
    if (!c.answer.empty()) peer.Send(c.answer);
    peer.Close();
    ASSERT_TRUE(RunUntil([&] { return !session->Started; }));
    EXPECT_EQ(ServerIndex(), 1);
    EXPECT_EQ(session->MainTimer.Interval(), delay) << "the back-off";
    delay *= 2;

    TRawPeer other = Connect(second);
    Expect(other, "NICK Bot-off");
    Key().WriteInteger("Server", 0);
    session->mnuResartClick();
    received.clear();
  }
  EXPECT_NE(ErrorLog().find("Disconected... Reconecting : NOW"), std::string::npos);
}

// Dropped after the welcome, the same server is tried again.
TEST_F(WelcomeFailure, ADropAfterTheWelcomeRetriesTheSameServer) {
  Start();
  TRawPeer peer = Connect(first);
  Expect(peer, "USER Bot tarvik example.org :Real");
  Send(peer, ":irc.test 001 Bot-off :Welcome");
  peer.Close();
  ASSERT_TRUE(RunUntil([&] { return !session->Started; }));
  EXPECT_EQ(ServerIndex(), 0);
}

// A server that answers every PING but never lets the bot in (here a SASL
// login it never finishes): at PingTimeout after the connect the attempt
// has failed, the bot closes and tries the next server.
TEST_F(WelcomeFailure, NoWelcomeWithinPingTimeoutIsAFailedAttempt) {
  Key().WriteString("SaslMechanism", "EXTERNAL");
  Start();
  TRawPeer peer = Connect(first);
  ASSERT_TRUE(session->WelcomeTimer.Enabled());
  EXPECT_EQ(session->WelcomeTimer.Interval(), 30000);
  Expect(peer, "USER Bot tarvik example.org :Real");
  Send(peer, ":irc.test CAP * LS :sasl");
  Expect(peer, "CAP REQ :sasl");
  Send(peer, ":irc.test CAP * ACK :sasl");
  Expect(peer, "AUTHENTICATE EXTERNAL");
  Send(peer, "AUTHENTICATE +");
  Expect(peer, "AUTHENTICATE +");
  // Talking is not registering.
  for (int i = 0; i < 3; ++i) {
    Send(peer, "PING :irc.test");
    Expect(peer, "PONG :irc.test");
    session->PingTimer.Tick();
  }
  ASSERT_TRUE(session->Started);
  ASSERT_TRUE(session->TC().Connected());

  session->WelcomeTimer.Tick();
  EXPECT_TRUE(ClosedByBot(peer));
  EXPECT_FALSE(session->Started);
  EXPECT_EQ(ServerIndex(), 1);
  EXPECT_EQ(session->MainTimer.Interval(), 1000);
  EXPECT_NE(ErrorLog().find("No welcome from the server within 30 seconds, closing the connection : NOW"),
            std::string::npos)
      << ErrorLog();
  TRawPeer other = Connect(second);
  Expect(other, "CAP LS 302");
}

// The welcome in time: the timer has nothing to do.
TEST_F(WelcomeFailure, TheWelcomeStopsTheTimer) {
  Start();
  TRawPeer peer = Connect(first);
  Expect(peer, "USER Bot tarvik example.org :Real");
  Send(peer, ":irc.test 001 Bot-off :Welcome");
  EXPECT_FALSE(session->WelcomeTimer.Enabled());
  session->WelcomeTimer.Tick();
  EXPECT_TRUE(session->TC().Connected());
  EXPECT_EQ(ServerIndex(), 0);
}

}  // namespace
}  // namespace tumbler::testing
