#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "session/backoff.h"

namespace tumbler {

// Whether the bot should ask to join its channel now: not while it is in
// it, and after the server refused it (full, invite only, banned, wrong
// key) only once a growing wait has passed, so a ban does not draw a JOIN
// every few seconds for ever.
class TJoinState {
 public:
  explicit TJoinState(TUnitRandom random = {});

  // A new connection, or none: the bot is in no channel.
  void Reset();
  void Joined(std::string_view channel);
  // Left, or was kicked: it may join again at once.
  void Left(std::string_view channel);
  // The server refused a JOIN; returns the wait before the next try.
  std::int64_t Refused(std::string_view channel, std::int64_t nowMs);
  bool WantsJoin(std::string_view channel, std::int64_t nowMs) const;

 private:
  std::string in_;  // the channel the bot is in; empty when none
  std::string refused_;
  std::int64_t notBeforeMs_ = 0;
  TBackoff backoff_;
};

}  // namespace tumbler
