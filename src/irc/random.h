#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tumbler {

class TClock;

// Draws from the operating system's secure generator (getrandom), without
// modulo bias: a word that falls in the incomplete last round of n is drawn
// again. The byte source is injectable so tests can show the rejection.
class TSecureRandom {
 public:
  using TSource = std::function<void(std::span<std::byte>)>;
  TSecureRandom();
  explicit TSecureRandom(TSource source) : source_(std::move(source)) {}

  // A draw in 0..n-1 (0 when n is 0).
  std::uint32_t Draw(std::uint32_t n);

  // Fills the buffer from getrandom; throws when the system cannot.
  static void SystemSource(std::span<std::byte> out);

 private:
  std::uint32_t NextWord();

  TSource source_;
  // Bytes are fetched in blocks: one system call per die would cost more
  // than the rest of a command.
  std::array<std::uint32_t, 64> block_{};
  std::size_t used_ = block_.size();
};

// The one process-wide dice generator. Seeded (the default, and whenever a
// seed is set) it is the 32-bit multiply-add step, the draw taken from the
// upper half of the 64-bit product: reproducible, for tests and
// `try --seed`. Secure, every draw comes from the system's generator and
// clock seeding does nothing; the running bot uses this, so no player can
// work out the next roll from the last ones.
class TRandom {
 public:
  std::uint32_t Seed() const { return seed_; }
  // Selects the reproducible generator with this seed.
  void SetSeed(std::uint32_t seed) {
    seed_ = seed;
    secure_ = false;
  }
  void UseSecure() { secure_ = true; }
  bool Secure() const { return secure_; }
  void SeedFromClock(const TClock &clock);
  // A draw in 0..n-1.
  std::uint32_t Draw(std::uint32_t n);

 private:
  std::uint32_t seed_ = 0;
  bool secure_ = false;
  TSecureRandom system_;
};

TRandom &Random();

}  // namespace tumbler
