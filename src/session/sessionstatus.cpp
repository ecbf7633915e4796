/*
 * Keeps a TStatusSnapshot of the connection, built from observer events and a few server commands,
 * and calls OnChange with the snapshot and a line of text after each change. Waiting, Connecting,
 * Connected and Disconnected move the state through "waiting", "connecting", "registering" and
 * "disconnected", and 001 turns it into "connected". Received lines are filtered by command before
 * Take splits a printable copy; NICK, JOIN, PART and KICK keep the nick and channel list current.
 * An ERROR text waits in pendingError_ to be added to the next disconnect reason. Summary rebuilds
 * one line from the snapshot for any state.
 */
#include "session/sessionstatus.h"

#include <algorithm>

#include "irc/text.h"
#include "platform/printabletext.h"
#include "session/ircline.h"

namespace tumbler {

namespace {

// Nick names compare without regard to the case of a-z.
bool SameName(std::string_view a, std::string_view b) {
  // Only A-Z are folded, so characters such as '[' and '{' still differ.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

std::string Joined(const std::vector<std::string> &words) {
  std::string out;
  for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

bool TSessionStatus::Up() const {
  // Every other state counts as down, so Disconnected reports a loss only once.
  return snapshot_.state == "connecting" || snapshot_.state == "registering" || snapshot_.state == "connected";
}

void TSessionStatus::Change(const std::string &line) {
  if (OnChange) OnChange(snapshot_, line);
}

void TSessionStatus::Waiting(int ms) {
  // A restart asked for while connected ends the connection without a
  // report of its own.
  if (snapshot_.state == "registering" || snapshot_.state == "connected") Disconnected("restarting");
  waitMs_ = ms;
  // Without settings no attempt is coming, whatever the timer says.
  if (snapshot_.state == "no settings") return;
  snapshot_.state = "waiting";
  snapshot_.channels.clear();
  // Rounds up: 1500 ms shows as 2 s, 1 ms as 1 s, and 0 as 0.
  const int seconds = (ms + 999) / 1000;
  Change("waiting " + std::to_string(seconds) + " s before the next attempt");
}

void TSessionStatus::Connecting(const std::string &address) {
  snapshot_.state = "connecting";
  snapshot_.server = PrintableText(address);
  snapshot_.nick.clear();
  snapshot_.channels.clear();
  // Warnings and a pending ERROR belong to one attempt, so they start empty for each connection.
  snapshot_.warnings.clear();
  pendingError_.clear();
  Change("connecting to " + snapshot_.server);
}

void TSessionStatus::Connected() {
  // The way in works again: an earlier failure is no longer the news.
  snapshot_.lastError.clear();
  snapshot_.state = "registering";
  Change("connected to " + snapshot_.server);
}

void TSessionStatus::Disconnected(const std::string &why) {
  if (!Up()) return;
  std::string reason = PrintableText(why);
  // A close "closed" after ERROR "Closing Link" gives the reason "closed (Closing Link)".
  if (!pendingError_.empty()) reason += " (" + pendingError_ + ")";
  snapshot_.state = "disconnected";
  snapshot_.channels.clear();
  snapshot_.lastError = reason;
  pendingError_.clear();
  Change("disconnected from " + snapshot_.server + ": " + reason);
}

namespace {

bool ChangesStatus(std::string_view command) {
  return command == "001" || command == "ERROR" || command == "NICK" || command == "JOIN" || command == "PART" ||
         command == "KICK";
}

}  // namespace

void TSessionStatus::CommandReceived(const std::string &line, std::string_view command) {
  // The command is already split here; LineReceived has to split it itself. Both filter before
  // Take does the full split.
  if (ChangesStatus(command)) Take(line);
}

void TSessionStatus::LineReceived(const std::string &text) {
  if (ChangesStatus(SplitIrcLineView(text).command)) Take(text);
}

// Chat, the bulk of what arrives, changes nothing here and never gets this far.
void TSessionStatus::Take(const std::string &text) {
  // The printable copy is split again, so every stored name and reason is printable.
  const TIrcLine line = SplitIrcLine(PrintableText(text));
  std::string prefix = line.prefix;
  if (!prefix.empty() && prefix.front() == ':') prefix.erase(0, 1);
  const std::string from = NickOf(prefix);
  const std::vector<std::string> params = SplitIrcParams(line.params);
  // Before 001 the nick is empty, so nothing counts as our own NICK, JOIN or PART.
  const bool fromUs = !snapshot_.nick.empty() && SameName(from, snapshot_.nick);

  if (line.command == "001" && !params.empty()) {
    snapshot_.state = "connected";
    snapshot_.nick = params.front();
    Change("registered on " + snapshot_.server + " as " + snapshot_.nick);
  } else if (line.command == "ERROR") {
    pendingError_ = params.empty() ? std::string() : params.back();
  } else if (line.command == "NICK" && fromUs && !params.empty()) {
    snapshot_.nick = params.front();
    Change("now known as " + snapshot_.nick);
  } else if (line.command == "JOIN" && fromUs && !params.empty()) {
    const std::string &channel = params.front();
    // A repeated JOIN reports no change; channel names are compared exactly, with case.
    if (std::find(snapshot_.channels.begin(), snapshot_.channels.end(), channel) != snapshot_.channels.end()) return;
    snapshot_.channels.push_back(channel);
    Change("joined " + channel);
  } else if ((line.command == "PART" && fromUs && !params.empty()) ||
             (line.command == "KICK" && params.size() >= 2 && SameName(params[1], snapshot_.nick))) {
    const std::string &channel = params.front();
    const auto it = std::find(snapshot_.channels.begin(), snapshot_.channels.end(), channel);
    // A channel that is not in the list changes nothing and reports nothing.
    if (it == snapshot_.channels.end()) return;
    snapshot_.channels.erase(it);
    if (line.command == "KICK") {
      // The kick becomes lastError, e.g. "kicked from #c by op: spam"; the reason is added only
      // when one was given.
      snapshot_.lastError = "kicked from " + channel + " by " + from +
                            (params.size() > 2 && !params[2].empty() ? ": " + params[2] : "");
      Change(snapshot_.lastError);
    } else {
      Change("left " + channel);
    }
  }
}

void TSessionStatus::Warning(const std::string &text) {
  // Warnings pile up until the next Connecting clears them.
  snapshot_.warnings.push_back(PrintableText(text));
  Change(snapshot_.warnings.back());
}

void TSessionStatus::NoSettings() {
  snapshot_.state = "no settings";
  Change("no settings: run " + serversHint);
}

void TSessionStatus::Stopping() {
  snapshot_.state = "stopping";
  Change("stopping");
}

void TSessionStatus::SetQueueLength(std::size_t length) {
  if (snapshot_.queue == length) return;
  snapshot_.queue = length;
  // An unchanged length notifies nothing; a change notifies with empty text, so a watcher can
  // refresh without logging a line.
  if (OnChange) OnChange(snapshot_, std::string());
}

std::string TSessionStatus::Summary() const {
  const TStatusSnapshot &s = snapshot_;
  if (s.state == "no settings") return "no settings: run " + serversHint;
  if (s.state == "waiting") {
    // Rounds up as Waiting does, adding the last disconnect or kick reason when there is one.
    std::string text = "waiting " + std::to_string((waitMs_ + 999) / 1000) + " s before the next attempt";
    if (!s.lastError.empty()) text += " (" + s.lastError + ")";
    return text;
  }
  if (s.state == "connecting") return "connecting to " + s.server;
  if (s.state == "registering") return "connected to " + s.server + ", registering";
  if (s.state == "connected") {
    std::string text = "connected to " + s.server;
    if (!s.channels.empty()) text += ", in " + Joined(s.channels);
    return text;
  }
  if (s.state == "disconnected") return "disconnected from " + s.server + ": " + s.lastError;
  // States with no sentence of their own, such as "stopping", are shown by name.
  return s.state;
}

}  // namespace tumbler
