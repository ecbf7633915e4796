/*
 * Tests TSaslNegotiation with no connection at all. Receive takes a command and its parameters and
 * returns a step holding the lines to send and an error text; TimedOut gives the step for a server
 * that stays silent. Script tests split each server line with SplitIrcLine, compare every answer,
 * then check the last error, LoggedIn and Done. Separate tests cover the bound on gathered
 * capability lists, the failure numerics, how PayloadLines cuts AUTHENTICATE data, and
 * WipeSecretLine.
 */
#include "session/saslnegotiation.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include "session/ircline.h"

namespace tumbler::testing {
namespace {

using Lines = std::vector<std::string>;

// One exchange: a server line and what the bot answers to it.
struct Exchange {
  std::string server;
  Lines answer;
};

// An empty mechanism means no login is attempted; only capabilities are negotiated.
struct Script {
  const char *name;
  const char *mechanism;
  std::vector<Exchange> exchanges;
  std::string error;  // what ends up in the error log, empty for none
  bool loggedIn;
};

// "bot\0bot\0hunter2"
constexpr const char *kPlain = "AUTHENTICATE Ym90AGJvdABodW50ZXIy";

// Several rules show here. A "CAP * LS *" continuation gets no answer until the final LS. The REQ
// lists only supported capabilities, in a fixed order with sasl last. LoggedIn comes from 900
// alone: EXTERNAL sends a bare "+" payload, and its 903 without a 900 leaves it false. A NAK of a
// combined request retries sasl alone. A line arriving after the negotiation is done gets no
// answer.
TEST(SaslNegotiation, ExchangesLineByLine) {
  const Script scripts[] = {
      {"plain login",
       "PLAIN",
       {{":irc.test CAP * LS :multi-prefix sasl", {"CAP REQ :multi-prefix sasl"}},
        {":irc.test CAP * ACK :multi-prefix sasl", {"AUTHENTICATE PLAIN"}},
        {"AUTHENTICATE +", {kPlain}},
        {":irc.test 900 bot bot!bot@host bot :You are now logged in as bot", {"CAP END"}},
        {":irc.test 903 bot :SASL authentication successful", {}}},
       "",
       true},
      {"capabilities over several lines, mechanisms listed",
       "EXTERNAL",
       {{":irc.test CAP * LS * :multi-prefix away-notify", {}},
        {":irc.test CAP * LS :sasl=PLAIN,EXTERNAL account-tag", {"CAP REQ :multi-prefix account-tag sasl"}},
        {":irc.test CAP bot ACK :multi-prefix account-tag sasl", {"AUTHENTICATE EXTERNAL"}},
        {"AUTHENTICATE +", {"AUTHENTICATE +"}},
        {":irc.test 903 bot :SASL authentication successful", {"CAP END"}}},
       "",
       false},
      {"wrong password",
       "PLAIN",
       {{":irc.test CAP * LS :sasl", {"CAP REQ :sasl"}},
        {":irc.test CAP * ACK :sasl", {"AUTHENTICATE PLAIN"}},
        {"AUTHENTICATE +", {kPlain}},
        {":irc.test 904 bot :SASL authentication failed", {"CAP END"}},
        {":irc.test 001 bot :Welcome", {}}},
       "SASL login failed (904): SASL authentication failed",
       false},
      {"no sasl offered",
       "PLAIN",
       {{":irc.test CAP * LS :multi-prefix", {"CAP REQ :multi-prefix"}},
        {":irc.test CAP * ACK :multi-prefix", {"CAP END"}},
        {"AUTHENTICATE +", {}}},
       "SASL login skipped: the server offers no SASL",
       false},
      {"mechanism not offered",
       "EXTERNAL",
       {{":irc.test CAP * LS :sasl=PLAIN", {"CAP END"}}},
       "SASL login skipped: the server does not offer EXTERNAL (it offers PLAIN)",
       false},
      {"capability refused",
       "PLAIN",
       {{":irc.test CAP * LS :sasl", {"CAP REQ :sasl"}}, {":irc.test CAP * NAK :sasl", {"CAP END"}}},
       "SASL login skipped: the server refused the sasl capability",
       false},
      {"already logged in, aborted, too long: each ends the negotiation",
       "PLAIN",
       {{":irc.test CAP * LS :sasl", {"CAP REQ :sasl"}},
        {":irc.test CAP * ACK :sasl", {"AUTHENTICATE PLAIN"}},
        {":irc.test 907 bot :You have already authenticated", {"CAP END"}},
        {":irc.test 906 bot :aborted", {}}},
       "",
       false},
      {"the whole request refused: the login alone is asked for",
       "PLAIN",
       {{":irc.test CAP * LS :sasl extended-join", {"CAP REQ :extended-join sasl"}},
        {":irc.test CAP * NAK :extended-join sasl", {"CAP REQ :sasl"}},
        {":irc.test CAP * NAK :sasl", {"CAP END"}}},
       "SASL login skipped: the server refused the sasl capability",
       false},
      // Without a login the negotiation is for the capabilities alone.
      {"all offered",
       "",
       {{":irc.test CAP * LS * :multi-prefix userhost-in-names extended-join account-notify sasl",
         {}},
        {":irc.test CAP * LS :account-tag chghost cap-notify message-tags server-time batch",
         {"CAP REQ :multi-prefix userhost-in-names extended-join account-notify account-tag chghost "
          "cap-notify message-tags server-time"}},
        {":irc.test CAP * ACK :multi-prefix userhost-in-names extended-join account-notify account-tag "
         "chghost cap-notify message-tags server-time",
         {"CAP END"}},
        {":irc.test 001 bot :Welcome", {}}},
       "",
       false},
      {"none offered", "", {{":irc.test CAP * LS :", {"CAP END"}}}, "", false},
      {"refused", "", {{":irc.test CAP * LS :chghost", {"CAP REQ :chghost"}}, {":irc.test CAP * NAK :chghost", {"CAP END"}}}, "", false},
      {"no CAP, no login", "", {{":irc.test 421 bot CAP :Unknown command", {}}}, "", false},
      {"server without capabilities",
       "PLAIN",
       {{":irc.test 421 bot CAP :Unknown command", {}}, {":irc.test CAP * LS :sasl", {}}},
       "SASL login skipped: the server does not negotiate capabilities",
       false},
  };
  // A new negotiation per script; error keeps the last non-empty step error, and every script must
  // end with Done.
  for (const Script &script : scripts) {
    TSaslNegotiation sasl(script.mechanism, "bot", "hunter2");
    std::string error;
    for (const Exchange &e : script.exchanges) {
      const TIrcLine line = SplitIrcLine(e.server);
      const auto step = sasl.Receive(line.command, line.params);
      EXPECT_EQ(step.send, e.answer) << script.name << ": " << e.server;
      if (!step.error.empty()) error = step.error;
    }
    EXPECT_EQ(error, script.error) << script.name;
    EXPECT_EQ(sasl.LoggedIn(), script.loggedIn) << script.name;
    EXPECT_TRUE(sasl.Done()) << script.name;
  }
}

// With nothing received, a timeout sends CAP END, and it reports an error only when a mechanism
// was set. Once AUTHENTICATE PLAIN has gone out after the ACK, a timeout sends nothing and the
// negotiation stays open.
TEST(SaslNegotiation, SilenceEndsWithCapEndButALoginUnderWayIsNotCut) {
  for (const char *mechanism : {"", "PLAIN"}) {
    TSaslNegotiation silent(mechanism, "bot", "pw");
    const auto step = silent.TimedOut();
    EXPECT_EQ(step.send, Lines{"CAP END"}) << mechanism;
    EXPECT_EQ(step.error.empty(), std::string(mechanism).empty()) << step.error;
    EXPECT_TRUE(silent.Done());
  }
  TSaslNegotiation busy("PLAIN", "bot", "pw");
  busy.Receive("CAP", "* LS :sasl");
  busy.Receive("CAP", "* ACK :sasl");
  EXPECT_TRUE(busy.TimedOut().send.empty());
  EXPECT_FALSE(busy.Done());
}

// Endless "CAP * LS *" lines keep a list of bounded size.
TEST(SaslNegotiation, AnEndlessCapabilityListStaysBounded) {
  // Continuation lines of 400 characters, 100000 times over, would be about 40 MB if all were
  // kept. Each one is answered with nothing, the final LS after them gets CAP END rather than a
  // REQ, and the stored list stays within kMaxOffered.
  TSaslNegotiation sasl("", "bot", "");
  const std::string line = "* LS * :" + std::string(400, 'x');
  for (int i = 0; i < 100000; ++i) EXPECT_TRUE(sasl.Receive("CAP", line).send.empty());
  EXPECT_EQ(sasl.Receive("CAP", "* LS :multi-prefix").send, Lines{"CAP END"});
  EXPECT_LE(sasl.OfferedSize(), TSaslNegotiation::kMaxOffered);
}

// Each of these numerics ends the exchange with CAP END. The error text is the trailing parameter
// after the nick, so "bot :no" gives "...(code): no".
TEST(SaslNegotiation, FailureCodesEachEndWithCapEnd) {
  for (const char *code : {"902", "904", "905", "906"}) {
    TSaslNegotiation sasl("PLAIN", "bot", "pw");
    sasl.Receive("CAP", "* LS :sasl");
    sasl.Receive("CAP", "* ACK :sasl");
    const auto step = sasl.Receive(code, "bot :no");
    EXPECT_EQ(step.send, Lines{"CAP END"}) << code;
    EXPECT_EQ(step.error, std::string("SASL login failed (") + code + "): no");
  }
}

// Pieces hold at most 400 characters. When the last piece is exactly 400, or the payload is empty,
// a lone "+" follows. Traced: 800 gives 400, 400, "+", while 1000 gives 400, 400, 200 with no "+".
TEST(SaslNegotiation, PayloadIsCutInto400BytePiecesWithAClosingPlus) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> pieces;  // the length of each AUTHENTICATE argument
  } cases[] = {
      {0, {1}},  // "+" alone
      {1, {1}},
      {399, {399}},
      {400, {400, 1}},
      {401, {400, 1}},
      {800, {400, 400, 1}},
      {1000, {400, 400, 200}},
  };
  for (const Case &c : cases) {
    const std::string payload(c.length, 'x');
    const Lines lines = TSaslNegotiation::PayloadLines(payload);
    ASSERT_EQ(lines.size(), c.pieces.size()) << c.length;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].rfind("AUTHENTICATE ", 0), 0u);
      const std::string arg = lines[i].substr(13);
      EXPECT_EQ(arg.size(), c.pieces[i]) << c.length << " piece " << i;
      // The payload is all 'x', so a "+" argument can only be the closing marker, and skipping it
      // rejoins the pieces into the payload.
      if (arg != "+") joined += arg;
    }
    EXPECT_EQ(joined, payload);
    if (c.length % 400 == 0) {
      EXPECT_EQ(lines.back(), "AUTHENTICATE +") << c.length;
    }
  }
}

TEST(SaslNegotiation, LongPlainPayloadDecodesToUserAndPassword) {
  // authzid and user 100 each, 398 of password, 2 NULs: 600 bytes, 800
  // base64 characters, two full lines and the closing "+".
  const std::string user(100, 'u'), password(398, 'p');
  TSaslNegotiation sasl("PLAIN", user, password);
  sasl.Receive("CAP", "* LS :sasl");
  sasl.Receive("CAP", "* ACK :sasl");
  const auto step = sasl.Receive("AUTHENTICATE", "+");
  ASSERT_EQ(step.send.size(), 3u);
  std::string encoded;
  EXPECT_EQ(step.send.back(), "AUTHENTICATE +");
  // substr(13) drops "AUTHENTICATE "; every piece except the final "+" is concatenated before
  // decoding.
  for (std::size_t i = 0; i + 1 < step.send.size(); ++i) encoded += step.send[i].substr(13);
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(encoded));
  // Decoding the rejoined pieces must give the whole PLAIN message, showing that nothing is lost
  // where the data was cut.
  EXPECT_EQ(decoded.toStdString(), user + '\0' + user + '\0' + password);
}

// Lines are emptied by their command word alone: PASS and AUTHENTICATE go, while a PRIVMSG whose
// text contains "PASS" stays.
TEST(SaslNegotiation, SecretLinesAreWipedOnceSent) {
  struct Case {
    std::string line;
    bool wiped;
  } cases[] = {{"PASS sekrit", true}, {"AUTHENTICATE Ym90AA==", true}, {"NICK Bot-off", false},
               {"PRIVMSG #c :PASS it on", false}};
  for (Case c : cases) {
    const std::string before = c.line;
    WipeSecretLine(c.line);
    EXPECT_EQ(c.line.empty(), c.wiped) << before;
  }
}

}  // namespace
}  // namespace tumbler::testing
