#include "platform/timer.h"

#include "platform/appservices.h"

namespace tumbler {

TTimer::TTimer(bool manual) : manual_(manual) {
  // An error must not unwind through the event loop: it is reported and the
  // next tick comes as usual.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    try {
      Tick();
    } catch (const std::exception &e) {
      TAppServices::HandleException(e);
    }
  });
}

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  Sync();
}

void TTimer::SetEnabled(bool on) {
  enabled_ = on;
  Sync();
}

void TTimer::Start(int ms) {
  interval_ = ms;
  enabled_ = true;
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
