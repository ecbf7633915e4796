#include "game/mektrabot.h"

#include <algorithm>

#include "game/keystore.h"
#include "game/rules.h"
#include "irc/text.h"
#include "irc/tirc.h"

namespace tumbler {
namespace {

constexpr std::string_view kBoast = "Grey Talons... the most kicking unit... run before us!";

// Whether text holds word (upper case) anywhere, in any case of a-z.
bool ContainsNoCase(std::string_view text, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= text.size(); ++at)
    if (StartsWithNoCase(text.substr(at), word)) return true;
  return false;
}

}  // namespace

std::vector<TBotReply> DispatchCommands(std::string_view nick, std::string_view text) {
  TBotReplies replies;
  DispatchCommands(nick, text, replies);
  return std::move(replies).Take();
}

void DispatchCommands(std::string_view nick, std::string_view text, TBotReplies &replies) {
  const auto say = [&](std::string line) {
    replies.Add(TBotReply::Kind::Say).text = std::move(line);
  };

  if (ContainsNoCase(text, "GREY TALON")) say(std::string(kBoast));

  // What the next command reads: a part of text or a fallback.
  std::string_view w = text;

  // A word matches only at the very first character, in any case. On a match
  // it is cut off and w is its argument, or the default when nothing is left;
  // later commands see whatever the earlier ones left.
  const auto command = [&](std::string_view word, std::string_view fallback) {
    if (!StartsWithNoCase(w, word)) return false;
    w.remove_prefix(word.size());
    if (w.empty()) w = fallback;
    return true;
  };

  if (command("ROLL", "2d6")) {
    TRollExpression e = ParseRoll(w);
    for (std::int32_t i = 0; i < e.repetitions; ++i) {
      RollDice(replies.Add(TBotReply::Kind::Say).text, nick, e.sides, e.dice, e.modifier);
    }
    w = e.rest;
  }
  if (command("HIT", "Front")) say(MechHitLocation(nick, std::string(w)));
  if (command("ASLOC", "Fore")) say(AeroHitLocation(nick, std::string(w)));
  if (command("PUNCH", "Front")) say(PunchLocation(nick, std::string(w)));
  if (command("KICK", "Front")) say(KickLocation(nick, std::string(w)));
  if (command("MISSILE", "10")) say(MissileHits(nick, std::string(w)));
  if (command("CRIT", "")) {
    const std::int32_t n = std::clamp(TIRCBot::cleantxt(w), 1, kMaxRepeats);
    for (std::int32_t i = 0; i < n; ++i) say(CriticalCheck(nick));
  }
  if (command("INIT", "")) say(InitiativeOrder(w));
  if (command("AMS", "10")) say(AntiMissileFire(nick, std::string(w)));
  if (command("#", "help")) replies.Add(TBotReply::Kind::StoredKey).text = w;
  if (command("SLOT", "")) {
    // The whole rest of the message is the location code, spaces included.
    w.remove_prefix(std::min(w.find_first_not_of(' '), w.size()));
    if (w.empty()) w = "CT";
    const std::string code = UpperCase(w);
    const bool twoSections = code != "H" && code != "LL" && code != "RL";
    say(CriticalSlot(nick, code, twoSections));
  }
}

TMektraBot::TMektraBot(const TClock &clock) : TIRCBot(clock) {}

void TMektraBot::OnText(TIRC &IRC, const std::string &Prefix, const std::string &Target, const std::string &Text) {
  TIRCBot::OnText(IRC, Prefix, Target, Text);
  if (books_ != nullptr) return AnswerFromBook(IRC, Prefix, Target, Text);
  Answer(IRC, Target, DispatchCommands(NickOf(Prefix), std::move(Text)));
}

void TMektraBot::Answer(TIRC &IRC, const std::string &Target, std::span<const TBotReply> replies) {
  for (const TBotReply &reply : replies) {
    if (reply.kind == TBotReply::Kind::Say) {
      IRC.Say(Target, reply.text);
    } else {
      SayStoredKey(IRC, Target, reply.text);
    }
  }
}

void TMektraBot::OnConnect(TIRC &IRC) {
  TIRCBot::OnConnect(IRC);
  IRC.StartTimer(1, 10000);
}

void TMektraBot::OnTimer(TIRC &IRC, std::int32_t Index) {
  TIRCBot::OnTimer(IRC, Index);
  const TKeyStore store(IRC.Settings());
  const std::string channel = store.ReadChannel();
  if (IRC.WantsToJoin(channel)) IRC.JoinChannel(channel, store.ReadChannelKey());
}

void TMektraBot::OnJoin(TIRC &IRC, std::string Prefix, std::string Channel) {
  TIRCBot::OnJoin(IRC, Prefix, Channel);
  const std::string nick = NickOf(Prefix);
  if (const auto greeting = TKeyStore(IRC.Settings()).ReadGreeting()) {
    for (const std::string &line : *greeting) IRC.Notice(nick, line);
  }
}

// An empty line says nothing, so blank lines drop out of the recital.
void TMektraBot::SayStoredKey(TIRC &IRC, const std::string &target, const std::string &key) {
  const auto lines = TKeyStore(IRC.Settings()).ReadKey(key);
  if (!lines) {
    IRC.Say(target, "ERROR! " + key + " not found!");
    return;
  }
  for (const std::string &line : *lines) IRC.Say(target, line);
}

}  // namespace tumbler
