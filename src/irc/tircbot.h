/*
 * Declares the handler set the session calls and the static text and dice helpers. Every handler
 * receives the TIRC to act through and returns nothing, so a bot's only effect is the lines it
 * queues there. Bots can't be copied or assigned.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tumbler {

class TClock;
class TIRC;

// Base of every bot: the session turns each received line, timer tick and
// connection change into one of these events. Defaults answer the way an
// IRC client usually does; a bot overrides what it needs.
class TIRCBot {
 public:
  // Seeds the dice from the clock.
  explicit TIRCBot(const TClock &clock);
  // Virtual so a bot deleted through a base pointer runs its own destructor.
  virtual ~TIRCBot() = default;
  TIRCBot(const TIRCBot &) = delete;
  TIRCBot &operator=(const TIRCBot &) = delete;

  // The default reseeds the dice; an override that doesn't call it keeps the earlier seed.
  virtual void OnConnect(TIRC &IRC);
  virtual void OnDisconect(TIRC &IRC);
  virtual void OnError(TIRC &IRC, std::string Prefix, std::string Text);
  virtual void OnMessage(TIRC &IRC, std::string Prefix, std::int32_t Number, std::string Text);
  // The default handles the LEAVE command; an override that doesn't call it drops that command.
  virtual void OnText(TIRC &IRC, const std::string &Prefix, const std::string &Target, const std::string &Text);
  virtual void OnNotice(TIRC &IRC, std::string Prefix, std::string Target, std::string Text);
  virtual void OnTimer(TIRC &IRC, std::int32_t Index);
  virtual void OnJoin(TIRC &IRC, std::string Prefix, std::string Channel);
  virtual void OnPart(TIRC &IRC, std::string Prefix, std::string Channel);
  virtual void OnQuit(TIRC &IRC, std::string Prefix, std::string Reason);
  // The default follows or refuses through TIRC's InviteRefusal; an override decides on its own.
  virtual void OnInvite(TIRC &IRC, std::string Prefix, std::string Channel);
  // The default answers with PONG; an override that doesn't may see the server end the connection.
  virtual void OnServerPing(TIRC &IRC, std::string Prefix, std::string Text);
  virtual void OnMode(TIRC &IRC, std::string Prefix, std::string Target, std::string Modes,
                      std::string Params);
  virtual void OnCTCPPing(TIRC &IRC, std::string Prefix, std::string Target, std::string Argument);
  virtual void OnCTCPFinger(TIRC &IRC, std::string Prefix, std::string Target);
  virtual void OnCTCPVersion(TIRC &IRC, std::string Prefix, std::string Target);
  virtual void OnCTCPTime(TIRC &IRC, std::string Prefix, std::string Target);
  virtual void OnCTCPUserinfo(TIRC &IRC, std::string Prefix, std::string Target);
  virtual void OnCTCPClientinfo(TIRC &IRC, std::string Prefix, std::string Target);
  // The default answers any request reaching it with ERRMSG naming that request.
  virtual void OnCTCP(TIRC &IRC, std::string Prefix, std::string Target, std::string Request);
  virtual void OnCTCPReply(TIRC &IRC, std::string Prefix, std::string Target, std::string Text);
  virtual void OnAction(TIRC &IRC, std::string Prefix, std::string Target, std::string Argument);
  virtual void OnRaw(TIRC &IRC, std::string Prefix, std::string Command, std::string Text);
  virtual void OnKick(TIRC &IRC, std::string Prefix, std::string Channel, std::string Kicked,
                      std::string Reason);

  // Text and dice helpers.
  static std::vector<std::string> Peel(std::string_view text);
  static void Pare(std::string &text, std::string &word);
  static std::int32_t cleantxt(std::string_view text);
  static std::int32_t d4();
  static std::int32_t d6();
  static std::int32_t d8();
  static std::int32_t d10();
  static std::int32_t d12();
  static std::int32_t d20();
  static std::int32_t d(std::int32_t sides);
};

// The contact address in the CTCP FINGER answer.
inline constexpr std::string_view kFingerContact = "tumbler-bot@users.noreply.invalid";

}  // namespace tumbler
