#pragma once

#include <cstdint>

namespace tumbler {

// Pacing of sent lines: up to `burst` lines at once, then one every `delay`
// ms. A token comes back every `delay` ms up to `burst`; a line leaves when
// it can take one. The caller gives the time, so a test moves it by hand.
class TTokenBucket {
 public:
  // Full: a new connection may send a burst at once.
  void Reset(std::int32_t burst, std::int64_t delayMs, std::int64_t nowMs);
  // Takes a token when one is there.
  bool Take(std::int64_t nowMs);
  // A line that left without asking (the keep-alive's PING) still counts:
  // the next lines wait for the token it used, even one not yet back.
  void Charge(std::int64_t nowMs);
  // Ms from now until a token is there; 0 when one is.
  std::int64_t WaitMs(std::int64_t nowMs);
  std::int32_t Tokens(std::int64_t nowMs);

 private:
  void Refill(std::int64_t nowMs);

  std::int32_t burst_ = 0;
  std::int64_t delayMs_ = 1;
  // May go below 0 after Charge.
  std::int32_t tokens_ = 0;
  // When the last token came back (or when the bucket was last full).
  std::int64_t stampMs_ = 0;
};

}  // namespace tumbler
