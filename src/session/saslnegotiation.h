#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

// Capability negotiation and the SASL login during registration, apart from
// the connection: fed the server's lines, it answers with the lines to send.
//
//   bot: CAP LS 302, PASS, NICK, USER
//   server: CAP * LS :... sasl ...      bot: CAP REQ :multi-prefix ... sasl
//   server: CAP * ACK :... sasl         bot: AUTHENTICATE PLAIN
//   server: AUTHENTICATE +              bot: AUTHENTICATE <base64 payload>
//   server: 900 / 903                   bot: CAP END
//
// The capabilities asked for are those of kWanted the server offers, and
// sasl when a mechanism is set. Whatever goes wrong (nothing offered,
// refused, 902/904-907, no answer) ends with CAP END and, where a login was
// wanted, a reason; registration goes on without it.
class TSaslNegotiation {
 public:
  static constexpr std::string_view kCapLs = "CAP LS 302";
  static constexpr std::size_t kChunk = 400;
  // The capabilities the bot uses when offered.
  static constexpr std::string_view kWanted[] = {"multi-prefix", "userhost-in-names", "extended-join",
                                                 "account-notify", "account-tag", "chghost",
                                                 "cap-notify", "message-tags", "server-time"};
  // A capability list longer than this is the server's fault; what comes
  // past it is not kept.
  static constexpr std::size_t kMaxOffered = 8192;

  // mechanism is PLAIN, EXTERNAL or empty (no login); the password is
  // wiped once sent.
  TSaslNegotiation(std::string mechanism, std::string user, std::string password);
  ~TSaslNegotiation();
  TSaslNegotiation(const TSaslNegotiation &) = delete;
  TSaslNegotiation &operator=(const TSaslNegotiation &) = delete;

  struct TStep {
    std::vector<std::string> send;
    // Why the login did not happen, for the error log; empty when it goes well.
    std::string error;
  };
  // One received line, as the line splitter gives it (params keep their ':').
  TStep Receive(const std::string &command, const std::string &params);
  // The server did not answer in time: CAP END, and registration goes on.
  TStep TimedOut();
  bool Done() const { return state_ == State::Done; }
  bool LoggedIn() const { return loggedIn_; }
  std::size_t OfferedSize() const { return offered_.size(); }
  // What the server acknowledged.
  const std::vector<std::string> &Enabled() const { return enabled_; }

  // The AUTHENTICATE lines that carry payload: base64 in 400-byte pieces,
  // and a lone "+" when the last piece was full (or there was nothing).
  static std::vector<std::string> PayloadLines(std::string_view payload);

 private:
  enum class State { Listing, Requested, Authenticating, Done };
  void End(TStep &step, const std::string &error);
  void Offered(TStep &step);
  // The reason for the log only when a login was wanted.
  std::string Skipped(const std::string &why) const { return mechanism_.empty() ? std::string() : why; }
  void Wipe();

  State state_ = State::Listing;
  std::string mechanism_, user_, password_;
  std::string offered_, request_;
  std::vector<std::string> enabled_;
  bool loginWanted_ = false;
  bool loggedIn_ = false;
};

// Clears a line that carries a secret (PASS, AUTHENTICATE) once it is sent.
void WipeSecretLine(std::string &line);

}  // namespace tumbler
