#include "session/joinstate.h"

#include "irc/text.h"

namespace tumbler {

namespace {

constexpr std::int64_t kFirstRetryMs = 60 * 1000;
constexpr std::int64_t kLongestRetryMs = 30 * 60 * 1000;

}  // namespace

TJoinState::TJoinState(TUnitRandom random) : backoff_(kFirstRetryMs, kLongestRetryMs, 0.0, std::move(random)) {}

void TJoinState::Reset() { in_.clear(); }

void TJoinState::Joined(std::string_view channel) {
  in_ = channel;
  if (EqualsNoCase(refused_, channel)) {
    refused_.clear();
    backoff_.Reset();
  }
}

void TJoinState::Left(std::string_view channel) {
  if (EqualsNoCase(in_, channel)) in_.clear();
}

std::int64_t TJoinState::Refused(std::string_view channel, std::int64_t nowMs) {
  if (!EqualsNoCase(refused_, channel)) {
    refused_ = channel;
    backoff_.Reset();
  }
  const std::int64_t wait = backoff_.NextDelayMs();
  notBeforeMs_ = nowMs + wait;
  return wait;
}

bool TJoinState::WantsJoin(std::string_view channel, std::int64_t nowMs) const {
  if (EqualsNoCase(in_, channel)) return false;
  if (EqualsNoCase(refused_, channel) && nowMs < notBeforeMs_) return false;
  return true;
}

}  // namespace tumbler
