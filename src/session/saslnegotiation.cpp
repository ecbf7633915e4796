/*
 * Runs capability negotiation and the SASL login as a small state machine. Receive takes each
 * server line and moves state_ from Listing through Requested and Authenticating to Done,
 * returning a TStep with the lines to send and an error for the log. CAP LS pieces gather in
 * offered_ until the last one; Offered then builds the CAP REQ from the kWanted names on offer,
 * plus sasl when the configured mechanism is acceptable. The password is cleansed when the payload
 * has been built, when no login will happen, or when End finishes, and the destructor wipes it
 * again.
 */
#include "session/saslnegotiation.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "irc/text.h"
#include "session/ircline.h"

namespace tumbler {

namespace {

// OPENSSL_cleanse overwrites the bytes before clear(), because clear() alone keeps the buffer's
// storage and the secret would stay in it.
void Cleanse(std::string &s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

std::string Base64(std::string_view data) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // writes; 5 input bytes give 4 * ((5 + 2) / 3) + 1 = 9.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                                reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
  // n counts the encoded characters without the NUL, so the string ends at the last base64
  // character.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// "sasl" or "sasl=PLAIN,EXTERNAL" among the offered capabilities: whether it
// is there, and its mechanisms (empty when the server lists none).
bool FindSasl(std::string_view caps, std::string &mechanisms) {
  std::string_view rest = caps;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const std::string_view cap = rest.substr(0, space);
    // A bare "sasl" lists no mechanisms, and Offered takes an empty list as allowing any
    // mechanism.
    if (EqualsNoCase(cap, "sasl")) return mechanisms.clear(), true;
    // The size check needs at least one character after "sasl=", so a lone "sasl=" matches neither
    // test and is passed over.
    if (cap.size() > 5 && EqualsNoCase(cap.substr(0, 5), "sasl=")) return mechanisms = cap.substr(5), true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

bool ListsMechanism(std::string_view list, std::string_view mechanism) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    // With no comma left, substr takes the rest, so the last entry is compared whole; "plain"
    // matches "PLAIN".
    if (EqualsNoCase(list.substr(0, comma), mechanism)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

TSaslNegotiation::TSaslNegotiation(std::string mechanism, std::string user, std::string password)
    : mechanism_(std::move(mechanism)), user_(std::move(user)), password_(std::move(password)) {}

TSaslNegotiation::~TSaslNegotiation() { Wipe(); }

void TSaslNegotiation::Wipe() { Cleanse(password_); }

void TSaslNegotiation::End(TStep &step, const std::string &error) {
  step.send.emplace_back("CAP END");
  step.error = error;
  state_ = State::Done;
  Wipe();
}

// For 800 bytes this gives two 400-byte lines and then "AUTHENTICATE +". For 450 bytes it gives
// lines of 400 and 50 and no "+". An empty payload gives "AUTHENTICATE +" alone, since 0 % 400 is
// 0.
std::vector<std::string> TSaslNegotiation::PayloadLines(std::string_view payload) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < payload.size(); at += kChunk)
    lines.push_back("AUTHENTICATE " + std::string(payload.substr(at, kChunk)));
  if (payload.size() % kChunk == 0) lines.emplace_back("AUTHENTICATE +");
  return lines;
}

namespace {

// The capability names of a list, without their "=values".
std::vector<std::string_view> Names(std::string_view caps) {
  std::vector<std::string_view> out;
  while (!caps.empty()) {
    const auto space = caps.find(' ');
    const std::string_view cap = caps.substr(0, space);
    // Empty words from doubled spaces are skipped, and "sasl=PLAIN" yields "sasl".
    if (!cap.empty()) out.push_back(cap.substr(0, cap.find('=')));
    if (space == std::string_view::npos) break;
    caps.remove_prefix(space + 1);
  }
  return out;
}

bool Lists(const std::vector<std::string_view> &names, std::string_view name) {
  for (const std::string_view n : names)
    if (EqualsNoCase(n, name)) return true;
  return false;
}

}  // namespace

void TSaslNegotiation::Offered(TStep &step) {
  const std::vector<std::string_view> names = Names(offered_);
  std::string request;
  for (const std::string_view cap : kWanted)
    if (Lists(names, cap)) request += (request.empty() ? "" : " ") + std::string(cap);
  std::string mechanisms;
  std::string why;
  // No mechanism means no login: why stays empty and only kWanted capabilities are asked for.
  if (mechanism_.empty()) {
  } else if (!FindSasl(offered_, mechanisms)) {
    why = "SASL login skipped: the server offers no SASL";
  } else if (!mechanisms.empty() && !ListsMechanism(mechanisms, mechanism_)) {
    why = "SASL login skipped: the server does not offer " + mechanism_ + " (it offers " + mechanisms + ")";
  } else {
    loginWanted_ = true;
    request += (request.empty() ? "" : " ") + std::string("sasl");
  }
  // When there is nothing to ask for, CAP END goes out at once, with why (possibly empty) as the
  // error.
  if (request.empty()) return End(step, why);
  request_ = request;
  step.send.push_back("CAP REQ :" + request);
  // A skipped login is reported here while negotiation still goes on for the other capabilities.
  step.error = why;
  // Without a login the password is never needed, so it is wiped now rather than at End.
  if (!loginWanted_) Wipe();
  state_ = State::Requested;
}

TSaslNegotiation::TStep TSaslNegotiation::TimedOut() {
  TStep step;
  // Only silence counts: a login under way may take its time.
  if (state_ == State::Listing && offered_.empty())
    End(step, Skipped("SASL login skipped: the server did not answer CAP in time"));
  return step;
}

TSaslNegotiation::TStep TSaslNegotiation::Receive(const std::string &command, const std::string &params) {
  TStep step;
  if (state_ == State::Done) return step;
  const std::vector<std::string> words = SplitIrcParams(params);

  // words[0] is the addressed nick or '*', words[1] the subcommand, and the last word the
  // capability list.
  if (command == "CAP" && words.size() >= 3) {
    const std::string &sub = words[1];
    // "CAP * LS * :..." is one of several lines; the last has no '*'.
    const bool more = words.size() >= 4 && words[2] == "*";
    if (state_ == State::Listing && EqualsNoCase(sub, "LS")) {
      if (offered_.size() < kMaxOffered) {
        if (!offered_.empty()) offered_ += ' ';
        // The separator is added first and the piece is then cut to what remains, so offered_
        // never grows past kMaxOffered.
        offered_ += words.back().substr(0, kMaxOffered - offered_.size());
      }
      if (!more) Offered(step);
    } else if (state_ == State::Requested && EqualsNoCase(sub, "ACK")) {
      // enabled_ holds at most the kWanted entries plus sasl; names starting with '-' are removals
      // and are not recorded.
      for (const std::string_view cap : Names(words.back()))
        if (enabled_.size() < std::size(kWanted) + 1 && !cap.empty() && cap.front() != '-')
          enabled_.emplace_back(cap);
      // Only the final ACK line decides. The sasl check below looks at that line's list alone.
      if (more) return step;
      if (loginWanted_ && Lists(Names(words.back()), "sasl")) {
        step.send.push_back("AUTHENTICATE " + mechanism_);
        state_ = State::Authenticating;
      } else {
        End(step, loginWanted_ ? "SASL login skipped: the server did not enable the sasl capability" : "");
      }
    } else if (state_ == State::Requested && EqualsNoCase(sub, "NAK")) {
      // The whole request was refused: the login alone may still be had.
      if (loginWanted_ && request_ != "sasl") {
        request_ = "sasl";
        step.send.emplace_back("CAP REQ :sasl");
      } else {
        End(step, Skipped("SASL login skipped: the server refused the sasl capability"));
      }
    }
    return step;
  }
  if (command == "AUTHENTICATE" && state_ == State::Authenticating) {
    // Only the "+" challenge is answered; any other AUTHENTICATE content is ignored.
    if (words.empty() || words[0] != "+") return step;
    if (mechanism_ == "EXTERNAL") {
      step.send.emplace_back("AUTHENTICATE +");
    } else {
      // PLAIN carries authorization id, authentication id and password separated by NUL bytes;
      // user_ serves as both ids.
      std::string plain = user_ + '\0' + user_ + '\0' + password_;
      std::string encoded = Base64(plain);
      step.send = PayloadLines(encoded);
      // Only the temporaries are cleansed here; the lines in step.send still hold the encoded
      // secret for WipeSecretLine to clear once they are sent.
      Cleanse(plain);
      Cleanse(encoded);
    }
    Wipe();
    return step;
  }
  // The server's own text, after the nick the numeric is addressed to.
  const std::string text = words.empty() ? std::string() : words.back();
  // 900 marks the login; 903 and 907 end without setting loggedIn_, and none of the three reports
  // an error.
  if (command == "900") {
    loggedIn_ = true;
    End(step, "");
  } else if (command == "903" || command == "907") {
    End(step, "");
  } else if (command == "902" || command == "904" || command == "905" || command == "906") {
    End(step, "SASL login failed (" + command + "): " + text);
  } else if ((command == "421" || command == "410") && words.size() >= 2 && EqualsNoCase(words[1], "CAP")) {
    // No CAP at all: registration has gone on as it always did.
    state_ = State::Done;
    step.error = Skipped("SASL login skipped: the server does not negotiate capabilities");
    Wipe();
  } else if (command == "001") {
    // Registration is already complete, so no CAP END is sent.
    state_ = State::Done;
    step.error = Skipped("SASL login skipped: the server completed registration without it");
    Wipe();
  }
  return step;
}

void WipeSecretLine(std::string &line) {
  // rfind(..., 0) == 0 is a starts-with test and is case-sensitive, so only upper-case PASS and
  // AUTHENTICATE lines are cleared.
  if (line.rfind("PASS ", 0) == 0 || line.rfind("AUTHENTICATE ", 0) == 0) Cleanse(line);
}

}  // namespace tumbler
