/*
 * Gives dice draws in 0..n-1 either from the system generator, fetched 64 words at a time and
 * redrawn past the last whole round of n, or from a seeded multiply-add step; Random() holds the
 * single TRandom, whose secure flag picks between them.
 */
#include "irc/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/clock.h"

namespace tumbler {

TSecureRandom::TSecureRandom() : source_(&TSecureRandom::SystemSource) {}

// getrandom may return fewer bytes than asked or be cut off by a signal, so the span is advanced
// by what arrived and EINTR is retried.
void TSecureRandom::SystemSource(std::span<std::byte> out) {
  while (!out.empty()) {
    const ssize_t got = ::getrandom(out.data(), out.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("The system's random generator failed: ") + std::strerror(errno));
    }
    out = out.subspan(static_cast<std::size_t>(got));
  }
}

std::uint32_t TSecureRandom::NextWord() {
  if (used_ == block_.size()) {
    source_(std::as_writable_bytes(std::span(block_)));
    used_ = 0;
  }
  return block_[used_++];
}

std::uint32_t TSecureRandom::Draw(std::uint32_t n) {
  if (n == 0) return 0;
  // The largest multiple of n that fits in 2^32 words; words from there up
  // would favour the low faces.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % n);
  for (;;) {
    const std::uint32_t word = NextWord();
    if (word < limit) return word % n;
  }
}

void TRandom::SeedFromClock(const TClock &clock) {
  if (!secure_) seed_ = clock.MillisecondsOfUtcDay();
}

std::uint32_t TRandom::Draw(std::uint32_t n) {
  if (secure_) return system_.Draw(n);
  seed_ = seed_ * 134775813u + 1u;  // wraps modulo 2^32 by unsigned arithmetic
  // The upper half of seed * n scales the state into 0..n-1: a state of 2^31 with n = 6 gives 3.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * n) >> 32);
}

TRandom &Random() {
  static TRandom generator;
  return generator;
}

}  // namespace tumbler
