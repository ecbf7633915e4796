/*
 * Default event handlers shared by every bot. Most events are ignored, CTCP queries get the usual
 * client answers through CtcpReply, server pings get a PONG, and each joiner is greeted by notice.
 * Invitations pass through TIRC's refusal rule, and a text starting with LEAVE parts a channel for
 * senders allowed to steer. Handlers only queue lines through the TIRC they are handed, and the
 * dice are seeded from the clock at construction and again at each connect.
 */
#include "irc/tircbot.h"

#include "irc/random.h"
#include "irc/rights.h"
#include "irc/tirc.h"
#include "irc/text.h"
#include "platform/clock.h"

namespace tumbler {

namespace {

// Skips leading spaces and returns the run up to the next space or the end; empty or all-space
// text gives an empty view. Example: "  #dice now" gives "#dice".
std::string_view FirstWordOf(std::string_view text) {
  const auto start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find(' '));
}

}  // namespace

// Seeded here so rolls made before any connection already draw from the clock's seed.
TIRCBot::TIRCBot(const TClock &clock) { Random().SeedFromClock(clock); }

void TIRCBot::OnConnect(TIRC &IRC) { Random().SeedFromClock(IRC.Clock()); }
void TIRCBot::OnDisconect(TIRC &) {}
void TIRCBot::OnError(TIRC &, std::string, std::string) {}
void TIRCBot::OnMessage(TIRC &, std::string, std::int32_t, std::string) {}

// "LEAVE" at the very start parts whatever follows the five letters, when
// the sender may steer the bot in the channel it names (or, naming none,
// the one it was asked in).
void TIRCBot::OnText(TIRC &IRC, const std::string &Prefix, const std::string &Target, const std::string &Text) {
  if (!StartsWithNoCase(Text, "LEAVE")) return;
  // Example: "LEAVE #dice" gives rest " #dice" and channel "#dice"; a bare "LEAVE" gives an empty
  // rest, so the channel becomes Target.
  const std::string rest = Text.substr(5);
  std::string channel(FirstWordOf(rest));
  if (channel.empty()) channel = Target;
  const TSender who = IRC.SenderOf(Prefix);
  // Refusals go out through NoticeOnce, so someone repeating the command hears at most one notice
  // a minute.
  if (!IRC.MaySteer(who, channel)) {
    IRC.NoticeOnce(who, LeaveRefusal(channel));
    return;
  }
  IRC.PartChannel(rest);
}

void TIRCBot::OnNotice(TIRC &, std::string, std::string, std::string) {}
void TIRCBot::OnTimer(TIRC &, std::int32_t) {}

void TIRCBot::OnJoin(TIRC &IRC, std::string Prefix, std::string) {
  const std::string nick = NickOf(Prefix);
  IRC.Notice(nick, "Welcome " + nick + ". Kiv's Tumbler v. 2.7");
}

void TIRCBot::OnPart(TIRC &, std::string, std::string) {}
void TIRCBot::OnQuit(TIRC &, std::string, std::string) {}
void TIRCBot::OnInvite(TIRC &IRC, std::string Prefix, std::string Channel) {
  const TSender who = IRC.SenderOf(Prefix);
  // An empty reason means follow; otherwise the inviter is told why, under the same one-a-minute
  // limit, and the bot stays out.
  if (const std::string why = IRC.InviteRefusal(who, Channel); !why.empty()) {
    IRC.NoticeOnce(who, why);
    return;
  }
  IRC.FollowInvite(who, Channel);
}
// Echoing the server's text in PONG keeps the connection from being dropped.
void TIRCBot::OnServerPing(TIRC &IRC, std::string, std::string Text) { IRC.SendRaw("PONG " + Text); }
void TIRCBot::OnMode(TIRC &, std::string, std::string, std::string, std::string) {}

void TIRCBot::OnCTCPPing(TIRC &IRC, std::string, std::string Target, std::string Argument) {
  IRC.CtcpReply(Target, "PING " + Argument);
}

void TIRCBot::OnCTCPFinger(TIRC &IRC, std::string, std::string Target) {
  IRC.CtcpReply(Target, "FINGER :Kiv's Tumbler... e-mail " + std::string(kFingerContact) +
                            " for info on it. Web site pending...");
}

void TIRCBot::OnCTCPVersion(TIRC &IRC, std::string, std::string Target) {
  IRC.CtcpReply(Target, "VERSION Tumbler:2.7:Win32");
}

// Read through the session's clock, so a test clock fixes the answer.
void TIRCBot::OnCTCPTime(TIRC &IRC, std::string, std::string Target) {
  IRC.CtcpReply(Target, "TIME :" + IRC.Clock().Now());
}

void TIRCBot::OnCTCPUserinfo(TIRC &IRC, std::string, std::string Target) {
  IRC.CtcpReply(Target,
                "USERINFO :This is a bot... no user! This bot was built useing the KivBot framework");
}

void TIRCBot::OnCTCPClientinfo(TIRC &IRC, std::string, std::string Target) {
  IRC.CtcpReply(Target, "Sorry... no help! but the basic commands should work!");
}

void TIRCBot::OnCTCP(TIRC &IRC, std::string, std::string Target, std::string Request) {
  IRC.CtcpReply(Target, "ERRMSG " + Request + ": Not understood");
}

void TIRCBot::OnCTCPReply(TIRC &, std::string, std::string, std::string) {}
void TIRCBot::OnAction(TIRC &, std::string, std::string, std::string) {}
void TIRCBot::OnRaw(TIRC &, std::string, std::string, std::string) {}
void TIRCBot::OnKick(TIRC &, std::string, std::string, std::string, std::string) {}

}  // namespace tumbler
