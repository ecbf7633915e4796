/*
 * A TIRCBot that turns each event hook it receives into one text entry in events, in the order the
 * calls arrive, and can pass the call on to TIRCBot's own handler. Every override builds its entry
 * through Add first and then, only when defaults_ is set, calls the base method with the same
 * arguments. Tests read events to check which hooks fired and with what, and turn defaults on when
 * they also need the base handlers' replies.
 */
#pragma once

#include <string>
#include <vector>

#include "irc/tircbot.h"
#include "platform/clock.h"

namespace tumbler::testing {

// Lists every event that fired as "Name(arg|arg|...)" and, unless told
// otherwise, also runs the default so replies can be checked too.
class TRecordingBot : public TIRCBot {
 public:
  // defaults is false unless a test passes true, so by default no base handler runs; the clock
  // goes to TIRCBot, so a test can hand in a fixed one.
  explicit TRecordingBot(bool defaults = false, const TClock &clock = TClock::System())
      : TIRCBot(clock), defaults_(defaults) {}

  // One entry per hook call, appended in call order; the class never clears it, so a test that
  // wants a fresh list clears it itself.
  std::vector<std::string> events;

  // No arguments, so the entry is "OnConnect()".
  void OnConnect(TIRC &IRC) override {
    Add("OnConnect", {});
    if (defaults_) TIRCBot::OnConnect(IRC);
  }
  void OnDisconect(TIRC &IRC) override {
    Add("OnDisconect", {});
    if (defaults_) TIRCBot::OnDisconect(IRC);
  }
  void OnError(TIRC &IRC, std::string P, std::string T) override {
    Add("OnError", {P, T});
    if (defaults_) TIRCBot::OnError(IRC, P, T);
  }
  // The numeric N is written in decimal, so a call with 433 gives "OnMessage(P|433|T)".
  void OnMessage(TIRC &IRC, std::string P, std::int32_t N, std::string T) override {
    Add("OnMessage", {P, std::to_string(N), T});
    if (defaults_) TIRCBot::OnMessage(IRC, P, N, T);
  }
  void OnText(TIRC &IRC, const std::string &P, const std::string &Ta, const std::string &T) override {
    Add("OnText", {P, Ta, T});
    if (defaults_) TIRCBot::OnText(IRC, P, Ta, T);
  }
  void OnNotice(TIRC &IRC, std::string P, std::string Ta, std::string T) override {
    Add("OnNotice", {P, Ta, T});
    if (defaults_) TIRCBot::OnNotice(IRC, P, Ta, T);
  }
  // The timer number is written in decimal, as in OnMessage.
  void OnTimer(TIRC &IRC, std::int32_t I) override {
    Add("OnTimer", {std::to_string(I)});
    if (defaults_) TIRCBot::OnTimer(IRC, I);
  }
  void OnJoin(TIRC &IRC, std::string P, std::string C) override {
    Add("OnJoin", {P, C});
    if (defaults_) TIRCBot::OnJoin(IRC, P, C);
  }
  void OnPart(TIRC &IRC, std::string P, std::string C) override {
    Add("OnPart", {P, C});
    if (defaults_) TIRCBot::OnPart(IRC, P, C);
  }
  void OnQuit(TIRC &IRC, std::string P, std::string R) override {
    Add("OnQuit", {P, R});
    if (defaults_) TIRCBot::OnQuit(IRC, P, R);
  }
  void OnInvite(TIRC &IRC, std::string P, std::string C) override {
    Add("OnInvite", {P, C});
    if (defaults_) TIRCBot::OnInvite(IRC, P, C);
  }
  void OnServerPing(TIRC &IRC, std::string P, std::string T) override {
    Add("OnServerPing", {P, T});
    if (defaults_) TIRCBot::OnServerPing(IRC, P, T);
  }
  // Four arguments, so the entry holds three separators even when some arguments are empty, such
  // as "OnMode(P|Ta|M|)".
  void OnMode(TIRC &IRC, std::string P, std::string Ta, std::string M, std::string Pa) override {
    Add("OnMode", {P, Ta, M, Pa});
    if (defaults_) TIRCBot::OnMode(IRC, P, Ta, M, Pa);
  }
  void OnCTCPPing(TIRC &IRC, std::string P, std::string Ta, std::string A) override {
    Add("OnCTCPPing", {P, Ta, A});
    if (defaults_) TIRCBot::OnCTCPPing(IRC, P, Ta, A);
  }
  void OnCTCPFinger(TIRC &IRC, std::string P, std::string Ta) override {
    Add("OnCTCPFinger", {P, Ta});
    if (defaults_) TIRCBot::OnCTCPFinger(IRC, P, Ta);
  }
  void OnCTCPVersion(TIRC &IRC, std::string P, std::string Ta) override {
    Add("OnCTCPVersion", {P, Ta});
    if (defaults_) TIRCBot::OnCTCPVersion(IRC, P, Ta);
  }
  void OnCTCPTime(TIRC &IRC, std::string P, std::string Ta) override {
    Add("OnCTCPTime", {P, Ta});
    if (defaults_) TIRCBot::OnCTCPTime(IRC, P, Ta);
  }
  void OnCTCPUserinfo(TIRC &IRC, std::string P, std::string Ta) override {
    Add("OnCTCPUserinfo", {P, Ta});
    if (defaults_) TIRCBot::OnCTCPUserinfo(IRC, P, Ta);
  }
  void OnCTCPClientinfo(TIRC &IRC, std::string P, std::string Ta) override {
    Add("OnCTCPClientinfo", {P, Ta});
    if (defaults_) TIRCBot::OnCTCPClientinfo(IRC, P, Ta);
  }
  void OnCTCP(TIRC &IRC, std::string P, std::string Ta, std::string R) override {
    Add("OnCTCP", {P, Ta, R});
    if (defaults_) TIRCBot::OnCTCP(IRC, P, Ta, R);
  }
  void OnCTCPReply(TIRC &IRC, std::string P, std::string Ta, std::string T) override {
    Add("OnCTCPReply", {P, Ta, T});
    if (defaults_) TIRCBot::OnCTCPReply(IRC, P, Ta, T);
  }
  void OnAction(TIRC &IRC, std::string P, std::string Ta, std::string A) override {
    Add("OnAction", {P, Ta, A});
    if (defaults_) TIRCBot::OnAction(IRC, P, Ta, A);
  }
  void OnRaw(TIRC &IRC, std::string P, std::string C, std::string T) override {
    Add("OnRaw", {P, C, T});
    if (defaults_) TIRCBot::OnRaw(IRC, P, C, T);
  }
  void OnKick(TIRC &IRC, std::string P, std::string C, std::string K, std::string R) override {
    Add("OnKick", {P, C, K, R});
    if (defaults_) TIRCBot::OnKick(IRC, P, C, K, R);
  }

 private:
  // Joins the arguments with '|' inside parentheses: Add("OnJoin", {"kiv", "#bay"}) gives
  // "OnJoin(kiv|#bay)". An argument that itself holds '|' cannot be told apart from two arguments.
  void Add(const std::string &name, const std::vector<std::string> &args) {
    std::string e = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) e += (i ? "|" : "") + args[i];
    events.push_back(e + ")");
  }
  // Set once at construction; every override reads it after recording.
  bool defaults_;
};

}  // namespace tumbler::testing
