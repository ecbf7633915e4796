#pragma once

#include <cstdint>
#include <string>

namespace tumbler {

// Wall-clock reads go through here so tests can pin the time.
class TClock {
 public:
  virtual ~TClock() = default;

  // "now" as the log lines and CTCP TIME show it: the locale's short date and
  // long time, one space between.
  virtual std::string Now() const;

  // Milliseconds since midnight UTC; the dice generator seeds from it.
  virtual std::uint32_t MillisecondsOfUtcDay() const;

  // Milliseconds from an arbitrary start that never goes back, for measuring
  // how long something took; the wall clock may jump.
  virtual std::int64_t SteadyMs() const;

  // The real clock, shared by the whole program.
  static const TClock &System();
};

// A clock that always says the same thing.
class TFixedClock : public TClock {
 public:
  explicit TFixedClock(std::string now = "1/2/26 3:04:05 PM", std::uint32_t ms = 0)
      : now_(std::move(now)), ms_(ms) {}
  std::string Now() const override { return now_; }
  std::uint32_t MillisecondsOfUtcDay() const override { return ms_; }
  std::int64_t SteadyMs() const override { return steady_; }
  void Advance(std::int64_t ms) { steady_ += ms; }
  void Set(std::string now, std::uint32_t ms) {
    now_ = std::move(now);
    ms_ = ms;
  }

 private:
  std::string now_;
  std::uint32_t ms_;
  std::int64_t steady_ = 0;
};

}  // namespace tumbler
