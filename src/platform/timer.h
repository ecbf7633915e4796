#pragma once

#include <QTimer>
#include <functional>

namespace tumbler {

// A window-style timer: an interval in ms, an enabled flag and a tick handler.
// An interval of 0 never fires. A manual timer never starts a real QTimer:
// tests drive it by calling Tick().
class TTimer {
 public:
  explicit TTimer(bool manual = false);
  TTimer(const TTimer &) = delete;
  TTimer &operator=(const TTimer &) = delete;

  int Interval() const { return interval_; }
  void SetInterval(int ms);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  // SetInterval(ms) and SetEnabled(true) with one restart instead of two.
  void Start(int ms);
  bool Manual() const { return manual_; }

  // Runs the handler as a real tick would.
  void Tick();

  std::function<void()> OnTimer;

 private:
  void Sync();

  QTimer timer_;
  int interval_ = 0;
  bool enabled_ = false;
  bool manual_;
};

}  // namespace tumbler
