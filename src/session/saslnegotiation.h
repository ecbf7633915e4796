#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

// Capability negotiation and the SASL login during registration, apart from
// the connection: fed the server's lines, it answers with the lines to send.
//
//   bot: CAP LS 302, PASS, NICK, USER
//   server: CAP * LS :... sasl ...      bot: CAP REQ :sasl
//   server: CAP * ACK :sasl             bot: AUTHENTICATE PLAIN
//   server: AUTHENTICATE +              bot: AUTHENTICATE <base64 payload>
//   server: 900 / 903                   bot: CAP END
//
// Whatever goes wrong (no sasl offered, refused, 902/904-907) ends with
// CAP END and a reason, and registration goes on without the login.
class TSaslNegotiation {
 public:
  static constexpr std::string_view kCapLs = "CAP LS 302";
  static constexpr std::size_t kChunk = 400;

  // mechanism is PLAIN or EXTERNAL; the password is wiped once sent.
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
  bool Done() const { return state_ == State::Done; }
  bool LoggedIn() const { return loggedIn_; }

  // The AUTHENTICATE lines that carry payload: base64 in 400-byte pieces,
  // and a lone "+" when the last piece was full (or there was nothing).
  static std::vector<std::string> PayloadLines(std::string_view payload);

 private:
  enum class State { Listing, Requested, Authenticating, Done };
  void End(TStep &step, const std::string &error);
  void Wipe();

  State state_ = State::Listing;
  std::string mechanism_, user_, password_;
  std::string offered_;
  bool loggedIn_ = false;
};

// Clears a line that carries a secret (PASS, AUTHENTICATE) once it is sent.
void WipeSecretLine(std::string &line);

}  // namespace tumbler
