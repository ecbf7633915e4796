#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "game/mektrabot.h"
#include "net/netsupport.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "session/tfrmmain.h"
#include "session/tumblersettings.h"

namespace tumbler::testing {
namespace {

// The whole road over a real socket: a scripted server on 127.0.0.1, the
// session's text client, its pacing timer ticked by hand at Delay 200.
// One player floods the table, another asks once, the server pings.
TEST(FairTable, AFloodDelaysNeitherThePongNorTheOtherPlayer) {
  TRawListener server;
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  {
    TSettingsKey key = *TSettingsStore(root).OpenKey(kTumblerKey, true);
    TTumblerSettings::Defaults().Save(key);
    key.WriteString("servers0", "127.0.0.1:" + server.PortText());
    key.WriteInteger("Servers", 0);
    key.WriteInteger("Server", 0);
    key.WriteInteger("Delay", 200);
    // One line per tick: the test reads what each tick sent.
    key.WriteInteger("Burst", 0);
    key.WriteBool("Log", false);
  }
  TFixedClock clock;
  TSessionOptions options;
  options.settingsRoot = root;
  options.logDir = root / "logs";
  options.clock = &clock;
  options.manualTimers = true;
  TfrmMain session(std::move(options));
  TMektraBot bot(clock);
  session.Bot = &bot;
  session.Active = true;

  session.MainTimer.Tick();
  EXPECT_EQ(session.MainTimer.Interval(), 200);
  TRawPeer peer = server.Accept();
  ASSERT_TRUE(peer.Valid());
  ASSERT_TRUE(RunUntil([&] { return session.TC().Connected(); }));

  std::string received;
  // One tick, then the line it sent as the server reads it.
  const auto tickAndRead = [&] {
    const std::size_t before = received.size();
    session.MainTimer.Tick();
    RunUntil(
        [&] {
          peer.Drain(received);
          return received.find("\r\n", before) != std::string::npos;
        },
        2000);
    const auto end = received.find("\r\n", before);
    if (end == std::string::npos) return std::string();
    return received.substr(before, end - before);
  };

  EXPECT_EQ(tickAndRead(), "CAP LS 302");
  EXPECT_EQ(tickAndRead().rfind("NICK ", 0), 0u);
  EXPECT_EQ(tickAndRead().rfind("USER ", 0), 0u);
  peer.Send(":srv 001 Bot-off :Welcome\r\n");
  for (int i = 0; i < 3; ++i) peer.Send(":alice!a@h PRIVMSG #mechbay_4 :ROLL 20*2d6\r\n");
  peer.Send(":bob!b@h PRIVMSG #mechbay_4 :ROLL 2d6\r\n");
  peer.Send("PING :srv\r\n");
  ASSERT_TRUE(RunUntil([&] {
    const auto lines = session.Queue.Lines();
    return !lines.empty() && lines.front() == "PONG :srv";
  }));

  std::vector<std::string> sent;
  // The line parser and the bot's default each answer the PING.
  for (int i = 0; i < 24; ++i) sent.push_back(tickAndRead());
  EXPECT_TRUE(session.Queue.empty());

  const auto at = [&](const std::string &prefix) {
    return std::find_if(sent.begin(), sent.end(), [&](const std::string &l) { return l.starts_with(prefix); }) -
           sent.begin();
  };
  EXPECT_EQ(at("PONG :srv"), 0);
  // Bob's turn comes right after alice's first line (her notice).
  EXPECT_EQ(at("PRIVMSG #mechbay_4 :bob has rolled"), 3);
  EXPECT_EQ(at("NOTICE alice :"), 2);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string &l) { return l.starts_with("PRIVMSG #mechbay_4 :alice has rolled"); }),
            20);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "NOTICE alice :" + std::string(TfrmMain::kRefusalText)), 1);
}

}  // namespace
}  // namespace tumbler::testing
