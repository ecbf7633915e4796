#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <fstream>

#include "net/netsupport.h"
#include "net/tlspeer.h"
#include "platform/countdown.h"
#include "session/textclientconnection.h"
#include "support/recordingbot.h"
#include "support/testcerts.h"
#include "session/tfrmmain.h"

namespace tumbler::testing {
namespace {

// One step of an exchange: the server sends a line ('>') or the bot must
// send exactly this line ('<').
struct Step {
  // Play also takes 't', which ticks the CAP timer in place of a server line.
  char way;
  std::string line;
};

// Builds the expected AUTHENTICATE arguments; callers pass std::string with an explicit length so
// that embedded NULs are kept.
std::string Base64(const std::string &bytes) {
  return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The session over its real text-client connection, talking TLS (PLAIN goes
// nowhere else) to a server the test scripts on 127.0.0.1; its timers are
// ticked by hand, so one tick sends one queued line.
class SaslServer : public ::testing::Test {
 protected:
  // These are created on the heap because they are static members shared by the whole suite;
  // TearDownTestSuite frees them in reverse order.
  static void SetUpTestSuite() {
    certDir_ = new QTemporaryDir;
    certs_ = new TTestCerts(certDir_->path().toStdString());
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete certDir_;
  }
  // Every test stops at once if the certificates could not be made, instead of failing later at
  // the handshake.
  void SetUp() override { ASSERT_TRUE(certs_->Ok()) << "the openssl command could not make the test certificates"; }

  // The fixed clock reads "NOW", which is why logged errors end in " : NOW". SaslMechanism PLAIN
  // is the default here; the capability-only tests write it empty.
  SaslServer() : clock("NOW", 0) {
    root = std::filesystem::path(dir.path().toStdString());
    auto key = TSettingsStore(root / "config").OpenKey(kTumblerKey, true);
    key->WriteInteger("Server", 0);
    key->WriteInteger("Servers", 0);
    key->WriteString("servers0", "127.0.0.1:+" + listener.PortText());
    key->WriteString("TlsCaFile", certs_->Path("ca.pem"));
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
  // Opens the store anew on each call; anything written before Start is what the session's
  // settings root holds when it is built.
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
    // This first tick is what makes the session open its connection, so Accept must come after it.
    session->MainTimer.Tick();
    peer = std::make_unique<TTlsPeer>(listener.Accept(), certs_->Path("server.pem"), certs_->Path("server.key"));
    ASSERT_TRUE(peer->Handshake());
    // RunUntil polls until the session's text client reports a connection; the handshake has to
    // finish first.
    ASSERT_TRUE(RunUntil([&] { return session->TC().Connected(); }));
  }
  // Plays the script; each line the bot must send leaves at one tick.
  void Play(const std::vector<Step> &script) {
    for (const Step &s : script) {
      if (s.way == 't') {
        // The server stays silent past the wait for an answer to CAP.
        session->CapTimer.Tick();
        continue;
      }
      if (s.way == '>') {
        // Every line the session takes in reaches the bot as one event.
        const std::size_t before = bot.events.size();
        peer->Send(s.line + "\r\n");
        ASSERT_TRUE(RunUntil([&] { return bot.events.size() > before; })) << s.line;
        continue;
      }
      // One tick sends one line, and exactly its length is read; bytes already held in received
      // from an earlier read are counted first.
      session->MainTimer.Tick();
      const std::string want = s.line + "\r\n";
      if (received.size() < want.size()) received += peer->Receive(want.size() - received.size());
      ASSERT_EQ(received.substr(0, want.size()), want);
      received.erase(0, want.size());
    }
    // Nothing more is waiting to go.
    session->MainTimer.Tick();
    // After a last tick and Settle, any byte still arriving fails the test, so a script must list
    // every line the bot sends.
    Settle();
    received += peer->Receive(0);
    EXPECT_EQ(received, "");
  }
  // The whole error log as one string; a missing file reads as empty.
  std::string ErrorLog() const {
    std::ifstream in(root / "logs" / "!Error.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  QTemporaryDir dir;
  std::filesystem::path root;
  TFixedClock clock;
  TCountdown countdown{true};
  TRawListener listener;
  std::unique_ptr<TTlsPeer> peer;
  // The defaults run too: LEAVE and INVITE are answered as in the bot.
  TRecordingBot bot{true};
  std::unique_ptr<TfrmMain> session;
  std::string received;
  static QTemporaryDir *certDir_;
  static TTestCerts *certs_;
};

QTemporaryDir *SaslServer::certDir_ = nullptr;
TTestCerts *SaslServer::certs_ = nullptr;

// The three lines sent first, one per tick; USER is built from UserName, HostName, ServerName and
// RealName, giving "USER Bot tarvik example.org :Real".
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
  // The PLAIN message is 3 + 1 + 3 + 1 + 7 = 15 bytes, so the explicit length keeps both NULs;
  // SaslUser serves as both names.
  Play(Then(kRegistration, {{'>', ":irc.test CAP * LS * :multi-prefix"},
                            {'>', ":irc.test CAP * LS :sasl=PLAIN,EXTERNAL"},
                            {'<', "CAP REQ :multi-prefix sasl"},
                            {'>', ":irc.test CAP * ACK :multi-prefix sasl"},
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
  // With no SaslUser written, the expected payload uses the nick "Bot-off" for both names.
  Start();
  const std::string encoded = Base64("Bot-off" + std::string(1, '\0') + "Bot-off" + std::string(1, '\0') + password);
  // Guards the arithmetic in the comment above, since the closing "+" is expected only when the
  // data fills exactly 400 characters.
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
        {'<', "CAP REQ :multi-prefix"},
        {'>', ":irc.test CAP * ACK :multi-prefix"},
        {'<', "CAP END"},
        {'>', ":irc.test 001 Bot-off :Welcome"}},
       "SASL login skipped: the server offers no SASL : NOW"},
  };
  // Start runs again for each case on unchanged settings; resetting the session and peer and then
  // settling lets the next case be accepted fresh on the same listener.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Play(Then(kRegistration, c.script));
    // find is used because the log line may hold more than the expected text.
    EXPECT_NE(ErrorLog().find(c.error), std::string::npos) << ErrorLog();
    session.reset();
    peer.reset();
    Settle();
  }
}

// Without a login the capabilities are still negotiated; whatever the server
// does, registration goes on and nothing else leaves before the welcome.
TEST_F(SaslServer, TheCapabilityExchangeWhateverTheServerDoes) {
  // These are the nine capabilities the session asks for, in request order. The "all offered" case
  // splits them across two LS lines: characters 0 to 58 end at "account-notify", character 59 is a
  // space, and substr(60) begins at "account-tag". Other offers such as away-notify, batch and
  // sasl=PLAIN are not requested.
  const std::string all =
      "multi-prefix userhost-in-names extended-join account-notify account-tag chghost cap-notify message-tags "
      "server-time";
  struct Case {
    const char *what;
    std::vector<Step> script;
  } cases[] = {
      {"all offered",
       {{'>', ":irc.test CAP * LS * :away-notify batch " + all.substr(0, 59)},
        {'>', ":irc.test CAP * LS :" + all.substr(60) + " sasl=PLAIN"},
        {'<', "CAP REQ :" + all},
        {'>', ":irc.test CAP * ACK :" + all},
        {'<', "CAP END"}}},
      {"none offered", {{'>', ":irc.test CAP * LS :away-notify"}, {'<', "CAP END"}}},
      {"421", {{'>', ":irc.test 421 Bot-off CAP :Unknown command"}}},
      {"NAK",
       {{'>', ":irc.test CAP * LS :multi-prefix"},
        {'<', "CAP REQ :multi-prefix"},
        {'>', ":irc.test CAP * NAK :multi-prefix"},
        {'<', "CAP END"}}},
      {"no answer", {{'t', ""}, {'<', "CAP END"}}},
  };
  // In the "421" case no CAP END is sent at all, and in every case only the welcome follows, with
  // nothing else left to send.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Key().WriteString("SaslMechanism", "");
    Start();
    std::vector<Step> script = Then(kRegistration, c.script);
    script.push_back({'>', ":irc.test 001 Bot-off :Welcome"});
    Play(script);
    EXPECT_EQ(ErrorLog(), "");
    session.reset();
    peer.reset();
    Settle();
  }
}

// Who may make the bot leave, learnt over the wire: accounts from the tag,
// extended-join and account-notify, status from NAMES and MODE.
TEST_F(SaslServer, ALeaveIsObeyedOnlyFromAnOperatorOrAnOwner) {
  // An owner's account can come from a message tag or from ACCOUNT, and operator status from
  // NAMES, MODE and NICK. A kick drops that status, and the rejoined ali is neither operator nor
  // owner, since al logged out with ACCOUNT *. The last LEAVE therefore gets no PART, and no
  // notice either: the clock never moves after the earlier refusal to al at the same user and
  // host.
  Key().WriteString("SaslMechanism", "");
  Key().WriteString("Owners", "account:kiv");
  Start();
  session->Active = true;
  const std::string refusal = "Only an operator of #table or an owner can make me leave.";
  Play(Then(kRegistration,
            {{'>', ":irc.test CAP * LS :multi-prefix extended-join account-notify account-tag"},
             {'<', "CAP REQ :multi-prefix extended-join account-notify account-tag"},
             {'>', ":irc.test CAP * ACK :multi-prefix extended-join account-notify account-tag"},
             {'<', "CAP END"},
             {'>', ":irc.test 001 Bot-off :Welcome"},
             {'>', ":irc.test 005 Bot-off PREFIX=(ov)@+ BOT=B :are supported"},
             {'<', "MODE Bot-off +B"},
             {'>', ":Bot-off!Bot@tarvik JOIN #table * :Real"},
             {'<', "NOTICE Bot-off :Kiv's Tumbler, Please type \"Zba Mke\" to de-activate me."},
             {'<', "NOTICE Bot-off :Welcome Bot-off. Kiv's Tumbler v. 2.7"},
             {'>', ":irc.test 353 Bot-off = #table :Bot-off @+ref al"},
             {'>', ":al!a@h PRIVMSG #table :LEAVE #table"},
             {'<', "NOTICE al :" + refusal},
             {'>', "@account=kiv :stranger!s@far PRIVMSG Bot-off :LEAVE #table"},
             {'<', "PART  #table"},
             {'>', ":al!a@h ACCOUNT kiv"},
             {'>', ":al!a@h PRIVMSG #table :LEAVE #table"},
             {'<', "PART  #table"},
             {'>', ":irc.test MODE #table -o+o ref al"},
             {'>', ":ref!r@h PRIVMSG #table :LEAVE #table"},
             {'<', "NOTICE ref :" + refusal},
             {'>', ":al!a@h ACCOUNT *"},
             {'>', ":al!a@h NICK ali"},
             {'>', ":ali!a@h PRIVMSG #table :LEAVE #table"},
             {'<', "PART  #table"},
             {'>', ":ref!r@h KICK #table ali :out"},
             {'>', ":ali!a@h JOIN #table * :Al"},
             {'<', "NOTICE ali :Kiv's Tumbler, Please type \"Zba Mke\" to de-activate me."},
             {'<', "NOTICE ali :Welcome ali. Kiv's Tumbler v. 2.7"},
             {'>', ":ali!a@h PRIVMSG #table :LEAVE #table"}}));
}

}  // namespace
}  // namespace tumbler::testing
