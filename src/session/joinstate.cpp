/*
 * Tracks the one channel the bot is in and the one that last refused it. Refused and Kicked push
 * the next JOIN back by a growing wait, from a backoff that starts at a minute and is capped at
 * half an hour. WantsJoin checks that wait.
 */
#include "session/joinstate.h"

#include "irc/text.h"

namespace tumbler {

namespace {

constexpr std::int64_t kFirstRetryMs = 60 * 1000;
constexpr std::int64_t kLongestRetryMs = 30 * 60 * 1000;
constexpr std::int64_t kSettledMs = 60 * 1000;

}  // namespace

TJoinState::TJoinState(TUnitRandom random) : backoff_(kFirstRetryMs, kLongestRetryMs, 0.0, std::move(random)) {}

void TJoinState::Reset(std::int64_t nowMs) { Left(in_, nowMs); }

void TJoinState::Joined(std::string_view channel, std::int64_t nowMs) {
  in_ = channel;
  joinedAtMs_ = nowMs;
}

void TJoinState::Left(std::string_view channel, std::int64_t nowMs) {
  if (in_.empty() || !EqualsNoCase(in_, channel)) return;
  // Getting in only to be thrown out again is no success.
  if (EqualsNoCase(refused_, in_) && nowMs - joinedAtMs_ >= kSettledMs) {
    refused_.clear();
    backoff_.Reset();
  }
  in_.clear();
}

std::int64_t TJoinState::Kicked(std::string_view channel, std::int64_t nowMs) {
  Left(channel, nowMs);
  return Refused(channel, nowMs);
}

std::int64_t TJoinState::Refused(std::string_view channel, std::int64_t nowMs) {
  // A refusal by another channel starts the wait over.
  if (!EqualsNoCase(refused_, channel)) {
    refused_ = channel;
    backoff_.Reset();
  }
  const std::int64_t wait = backoff_.NextDelayMs();
  notBeforeMs_ = nowMs + wait;
  return wait;
}

bool TJoinState::In(std::string_view channel) const { return !in_.empty() && EqualsNoCase(in_, channel); }

bool TJoinState::WantsJoin(std::string_view channel, std::int64_t nowMs) const {
  if (EqualsNoCase(in_, channel)) return false;
  if (EqualsNoCase(refused_, channel) && nowMs < notBeforeMs_) return false;
  return true;
}

}  // namespace tumbler
