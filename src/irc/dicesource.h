#pragma once

#include <cstdint>

namespace tumbler {

// Somewhere the game's dice can come from instead of the process-wide
// generator: the rules keep asking for one die at a time and never know
// which.
class TDiceSource {
 public:
  virtual ~TDiceSource() = default;
  // A draw in 0..n-1, n at least 1.
  virtual std::uint32_t Draw(std::uint32_t n) = 0;
};

// While one lives, every die drawn comes from its source; scopes nest and
// the innermost wins.
class TDiceScope {
 public:
  explicit TDiceScope(TDiceSource &source) : previous_(current_) { current_ = &source; }
  ~TDiceScope() { current_ = previous_; }
  TDiceScope(const TDiceScope &) = delete;
  TDiceScope &operator=(const TDiceScope &) = delete;

  // The source of the innermost scope, or nullptr outside every scope.
  // Inline: every die asks.
  static TDiceSource *Current() { return current_; }

 private:
  inline static TDiceSource *current_ = nullptr;
  TDiceSource *previous_;
};

}  // namespace tumbler
