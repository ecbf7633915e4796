#include "platform/timer.h"

namespace tumbler {

TTimer::TTimer(bool manual) : manual_(manual) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Sync();
}

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Sync();
}

void TTimer::Tick() {
  if (OnTimer) OnTimer();
}

// A window timer restarts its period whenever it is set again.
void TTimer::Sync() {
  timer_.stop();
  if (!manual_ && enabled_ && interval_ > 0) timer_.start(interval_);
}

}  // namespace tumbler
