#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/backoff.h"

namespace tumbler {

// Whether the bot should ask to join its channel now: not while it is in
// it, and after the server refused it (full, invite only, banned, wrong
// key, a registered nick needed, too many channels, closed for now) or a
// kick, only once a growing wait has passed, so a ban or a kick on every
// join does not draw a JOIN every few seconds for ever. The wait starts
// again from the first only after a stay of a minute.
class TJoinState {
 public:
  explicit TJoinState(TUnitRandom random = {});

  // A new connection, or none: the bot is in no channel.
  void Reset(std::int64_t nowMs = 0);
  void Joined(std::string_view channel, std::int64_t nowMs = 0);
  // Left: it may join again at once.
  void Left(std::string_view channel, std::int64_t nowMs = 0);
  // Kicked: like a refusal; returns the wait before the next try.
  std::int64_t Kicked(std::string_view channel, std::int64_t nowMs);
  // The server refused a JOIN; returns the wait before the next try.
  std::int64_t Refused(std::string_view channel, std::int64_t nowMs);
  bool WantsJoin(std::string_view channel, std::int64_t nowMs) const;
  bool In(std::string_view channel) const;

 private:
  std::string in_;  // the channel the bot is in; empty when none
  std::int64_t joinedAtMs_ = 0;
  std::string refused_;
  std::int64_t notBeforeMs_ = 0;
  TBackoff backoff_;
};

}  // namespace tumbler
