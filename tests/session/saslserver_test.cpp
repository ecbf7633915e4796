#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <fstream>

#include "net/netsupport.h"
#include "platform/countdown.h"
#include "session/textclientconnection.h"
#include "support/recordingbot.h"
#include "session/tfrmmain.h"

namespace tumbler::testing {
namespace {

// One step of an exchange: the server sends a line ('>') or the bot must
// send exactly this line ('<').
struct Step {
  char way;
  std::string line;
};

std::string Base64(const std::string &bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The session over its real text-client connection, talking to a server
// the test scripts on 127.0.0.1; its timers are ticked by hand, so one tick
// sends one queued line.
class SaslServer : public ::testing::Test {
 protected:
  SaslServer() : clock("NOW", 0) {
    root = std::filesystem::path(dir.path().toStdString());
    auto key = TSettingsStore(root / "config").OpenKey(kTumblerKey, true);
    key->WriteInteger("Server", 0);
    key->WriteInteger("Servers", 0);
    key->WriteString("servers0", "127.0.0.1:" + listener.PortText());
    key->WriteInteger("Delay", 2000);
    // Ticked by hand, one line per tick.
    key->WriteInteger("Burst", 0);
    key->WriteInteger("CharNumber", 250);
    key->WriteString("ActiveNickName", "RX-2207");
    key->WriteString("ActivationPhrase", "Uvl Ap");
    key->WriteString("PassivePhrase", "Zba Mke");
    key->WriteString("Password", "");
    key->WriteString("UserName", "Bot");
    key->WriteString("HostName", "tarvik");
    key->WriteString("ServerName", "example.org");
    key->WriteString("RealName", "Real");
    key->WriteString("PassiveNickName", "Bot-off");
    key->WriteString("LogDir", (root / "logs").string());
    key->WriteBool("Log", true);
    key->WriteString("SaslMechanism", "PLAIN");
  }
  TSettingsKey Key() { return *TSettingsStore(root / "config").OpenKey(kTumblerKey, true); }

  void Start() {
    TSessionOptions options;
    options.settingsRoot = root / "config";
    options.logDir = root / "logs";
    options.clock = &clock;
    options.manualTimers = true;
    options.connection = MakeTextClientConnection(&countdown);
    session = std::make_unique<TfrmMain>(std::move(options));
    session->Bot = &bot;
    session->MainTimer.Tick();
    peer = listener.Accept();
    ASSERT_TRUE(RunUntil([&] { return session->TC().Connected(); }));
  }
  // Plays the script; each line the bot must send leaves at one tick.
  void Play(const std::vector<Step> &script) {
    for (const Step &s : script) {
      if (s.way == '>') {
        // Every line the session takes in reaches the bot as one event.
        const std::size_t before = bot.events.size();
        peer.Send(s.line + "\r\n");
        ASSERT_TRUE(RunUntil([&] { return bot.events.size() > before; })) << s.line;
        continue;
      }
      session->MainTimer.Tick();
      const std::string want = s.line + "\r\n";
      RunUntil([&] {
        peer.Drain(received);
        return received.size() >= want.size();
      });
      ASSERT_EQ(received.substr(0, want.size()), want);
      received.erase(0, want.size());
    }
    // Nothing more is waiting to go.
    session->MainTimer.Tick();
    Settle();
    peer.Drain(received);
    EXPECT_EQ(received, "");
  }
  std::string ErrorLog() const {
    std::ifstream in(root / "logs" / "!Error.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QTemporaryDir dir;
  std::filesystem::path root;
  TFixedClock clock;
  TCountdown countdown{true};
  TRawListener listener;
  TRawPeer peer;
  TRecordingBot bot;
  std::unique_ptr<TfrmMain> session;
  std::string received;
};

const std::vector<Step> kRegistration = {
    {'<', "CAP LS 302"}, {'<', "NICK Bot-off"}, {'<', "USER Bot tarvik example.org :Real"}};

std::vector<Step> Then(std::vector<Step> first, const std::vector<Step> &more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

TEST_F(SaslServer, PlainLoginLineByLine) {
  Key().WriteString("SaslUser", "kiv");
  Key().WriteString("SaslPassword", "hunter2");
  Start();
  Play(Then(kRegistration, {{'>', ":irc.test CAP * LS * :multi-prefix"},
                            {'>', ":irc.test CAP * LS :sasl=PLAIN,EXTERNAL"},
                            {'<', "CAP REQ :sasl"},
                            {'>', ":irc.test CAP * ACK :sasl"},
                            {'<', "AUTHENTICATE PLAIN"},
                            {'>', "AUTHENTICATE +"},
                            {'<', "AUTHENTICATE " + Base64(std::string("kiv\0kiv\0hunter2", 15))},
                            {'>', ":irc.test 900 Bot-off Bot-off!Bot@h kiv :You are now logged in as kiv"},
                            {'<', "CAP END"},
                            {'>', ":irc.test 903 Bot-off :SASL authentication successful"},
                            {'>', ":irc.test 001 Bot-off :Welcome"}}));
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(SaslServer, APayloadOfExactly400CharactersEndsWithAPlus) {
  // "Bot-off" twice, two NULs and 284 password bytes: 300 bytes, 400 in base64.
  const std::string password(284, 'p');
  Key().WriteString("SaslPassword", password);
  Start();
  const std::string encoded = Base64("Bot-off" + std::string(1, '\0') + "Bot-off" + std::string(1, '\0') + password);
  ASSERT_EQ(encoded.size(), 400u);
  Play(Then(kRegistration, {{'>', ":irc.test CAP * LS :sasl"},
                            {'<', "CAP REQ :sasl"},
                            {'>', ":irc.test CAP * ACK :sasl"},
                            {'<', "AUTHENTICATE PLAIN"},
                            {'>', "AUTHENTICATE +"},
                            {'<', "AUTHENTICATE " + encoded},
                            {'<', "AUTHENTICATE +"},
                            {'>', ":irc.test 903 Bot-off :SASL authentication successful"},
                            {'<', "CAP END"}}));
}

TEST_F(SaslServer, AFailedOrMissingLoginIsLoggedAndRegistrationGoesOn) {
  struct Case {
    const char *what;
    std::vector<Step> script;
    std::string error;
  } cases[] = {
      {"904",
       {{'>', ":irc.test CAP * LS :sasl"},
        {'<', "CAP REQ :sasl"},
        {'>', ":irc.test CAP * ACK :sasl"},
        {'<', "AUTHENTICATE PLAIN"},
        {'>', "AUTHENTICATE +"},
        {'<', "AUTHENTICATE " + Base64(std::string("Bot-off\0Bot-off\0", 16))},
        {'>', ":irc.test 904 Bot-off :SASL authentication failed"},
        {'<', "CAP END"},
        {'>', ":irc.test 001 Bot-off :Welcome"}},
       "SASL login failed (904): SASL authentication failed : NOW"},
      {"no sasl offered",
       {{'>', ":irc.test CAP * LS :multi-prefix away-notify"},
        {'<', "CAP END"},
        {'>', ":irc.test 001 Bot-off :Welcome"}},
       "SASL login skipped: the server offers no SASL : NOW"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Play(Then(kRegistration, c.script));
    EXPECT_NE(ErrorLog().find(c.error), std::string::npos) << ErrorLog();
    session.reset();
    peer.Close();
    Settle();
  }
}

}  // namespace
}  // namespace tumbler::testing
