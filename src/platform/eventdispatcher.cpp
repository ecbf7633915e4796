/*
 * Implements a Qt event dispatcher over ppoll, with an eventfd for wake-ups, and the timer queue
 * it fires. Each processEvents pass sends posted events, emits awake and aboutToBlock only while
 * something is connected to them, and waits on the cached poll set with the nearest timer as
 * timeout. It then delivers socket notifier activations and finally due timers. Registering or
 * unregistering a notifier changes watches_ and marks the set dirty, so it is rebuilt at the start
 * of the next pass; pollWatches_ mirrors the set actually polled. Timers carry serials, so a
 * handler that removes or adds timers cannot misdirect a delivery.
 */
#include "platform/eventdispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace tumbler {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// Nanoseconds of the steady clock, the time base of every due time in the queue.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// What a notifier asks poll for, and what wakes it: a hang-up or an error
// wakes every kind, so a reader sees its end of file and a writer its error.
short EventsOf(QSocketNotifier::Type type) {
  switch (type) {
    case QSocketNotifier::Read:
      return POLLIN;
    case QSocketNotifier::Write:
      return POLLOUT;
    case QSocketNotifier::Exception:
      return POLLPRI;
  }
  return 0;
}

const char *NameOf(QSocketNotifier::Type type) {
  switch (type) {
    case QSocketNotifier::Read:
      return "read";
    case QSocketNotifier::Write:
      return "write";
    case QSocketNotifier::Exception:
      return "exception";
  }
  return "?";
}

}  // namespace

// ---- timers ----

void TTimerQueue::Add(int id, qint64 intervalMs, Qt::TimerType type, QObject *object,
                      std::int64_t now) {
  // A negative interval is treated as 0, so such a timer is due on every pass.
  const qint64 interval = std::max<qint64>(intervalMs, 0);
  // Serials grow with each Add, so a reused id still gets a new serial, and ties in CollectDue go
  // to the timer added first.
  timers_.push_back({id, interval, type, object, now + interval * kNsPerMs, nextSerial_++, false});
}

bool TTimerQueue::Remove(int id) {
  auto it =
      std::find_if(timers_.begin(), timers_.end(), [id](const TTimer &t) { return t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

bool TTimerQueue::RemoveFor(QObject *object) {
  const auto n = std::erase_if(timers_, [object](const TTimer &t) { return t.object == object; });
  return n > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> TTimerQueue::InfoFor(QObject *object) const {
  QList<QAbstractEventDispatcher::TimerInfo> out;
  for (const TTimer &t : timers_) {
    if (t.object == object) out.append({t.id, static_cast<int>(t.intervalMs), t.type});
  }
  return out;
}

int TTimerQueue::RemainingMs(int id, std::int64_t now) const {
  for (const TTimer &t : timers_) {
    if (t.id != id) continue;
    if (t.due <= now) return 0;
    // Rounds up: 1500000 ns left reports 2, so a caller never sees 0 before the timer is due.
    return static_cast<int>((t.due - now + kNsPerMs - 1) / kNsPerMs);
  }
  return -1;
}

std::int64_t TTimerQueue::WaitNs(std::int64_t now) const {
  std::int64_t wait = -1;
  for (const TTimer &t : timers_) {
    // A timer whose handler runs a nested loop must not keep that loop awake.
    if (t.running) continue;
    // An overdue timer gives 0, which makes the poll return at once.
    const std::int64_t left = std::max<std::int64_t>(t.due - now, 0);
    if (wait < 0 || left < wait) wait = left;
  }
  return wait;
}

void TTimerQueue::CollectDue(std::int64_t now, std::vector<TDue> &out) const {
  for (const TTimer &t : timers_) {
    // Running timers are skipped here as in WaitNs, so a timer never fires inside its own handler.
    if (!t.running && t.due <= now) out.push_back({t.due, t.serial});
  }
  std::sort(out.begin(), out.end(), [](const TDue &a, const TDue &b) {
    return a.due != b.due ? a.due < b.due : a.serial < b.serial;
  });
}

QObject *TTimerQueue::Begin(std::uint64_t serial, std::int64_t now, int &id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [serial](const TTimer &t) { return t.serial == serial; });
  // The serial is gone when an earlier handler in this pass removed the timer.
  if (it == timers_.end() || it->running) return nullptr;
  // From the due time, not from now, so the period does not drift; a pass
  // that comes late fires it once and the next is a whole period away.
  const std::int64_t interval = it->intervalMs * kNsPerMs;
  // With a 100 ms interval due at 1000 ms, a pass at 1050 moves it to 1100; a pass at 1250 finds
  // 1100 already past, so it moves it to 1350 instead of replaying missed periods.
  it->due += interval;
  if (it->due <= now) it->due = now + interval;
  it->running = true;
  id = it->id;
  return it->object;
}

void TTimerQueue::End(std::uint64_t serial) {
  for (TTimer &t : timers_) {
    if (t.serial == serial) t.running = false;
  }
}

// ---- the loop ----

TEventDispatcher::TEventDispatcher(QObject *parent) : QAbstractEventDispatcher(parent) {
  // Non-blocking, so neither the read after poll nor the write in wakeUp can stall.
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) qWarning("TEventDispatcher: no eventfd: %s", std::strerror(errno));
}

TEventDispatcher::~TEventDispatcher() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool TEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
  // Cleared first, so an old interrupt does not cut this pass short, while one arriving during
  // posted events or aboutToBlock stops it before the wait.
  interrupted_.store(false, std::memory_order_relaxed);
  if (awakeWatchers_.load(std::memory_order_relaxed) > 0) emit awake();

  QCoreApplication::sendPostedEvents();

  const bool withTimers = !(flags & QEventLoop::X11ExcludeTimers);
  const bool withNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
  const bool mayWait =
      (flags & QEventLoop::WaitForMoreEvents) && !interrupted_.load(std::memory_order_relaxed);
  if (mayWait && blockWatchers_.load(std::memory_order_relaxed) > 0) emit aboutToBlock();
  // An interrupted pass ends without polling or firing anything.
  if (interrupted_.load(std::memory_order_relaxed)) return false;

  if (pollDirty_) RebuildPollSet();
  std::int64_t timeout = mayWait ? -1 : 0;
  std::int64_t start = 0;
  // Timers only shorten the wait; without them, or when excluded, the poll blocks until a
  // descriptor is ready or a wake-up comes.
  if (mayWait && withTimers && !timers_.Empty()) {
    start = Now();
    timeout = timers_.WaitNs(start);
  }
  // With notifiers excluded, only entry 0, the wake-up eventfd, is polled.
  const int count = withNotifiers ? static_cast<int>(pollSet_.size()) : 1;
  int events = 0;
  // Wait also returns 0 after a poll failure, so nothing is marked then.
  if (Wait(count, timeout, start) > 0) {
    if (pollSet_[0].revents) {
      eventfd_t ignored;
      (void)eventfd_read(wakeFd_, &ignored);
      // Cleared after the read: a wake that came between them finds its
      // event already posted, and the next pass starts by sending it.
      wakePending_.store(false);
      ++events;
    }
    if (withNotifiers) MarkPending(count);
  }
  // Runs even when the poll found nothing, so notifiers still pending from an outer pass get
  // delivered.
  if (withNotifiers) events += ActivateNotifiers();
  if (withTimers) events += ActivateTimers();
  // Posted events sent above do not count; a consumed wake-up does.
  return events > 0;
}

int TEventDispatcher::Wait(int count, std::int64_t timeoutNs, std::int64_t start) {
  for (;;) {
    timespec ts{};
    if (timeoutNs >= 0) {
      // For example, 1500000000 ns becomes 1 s and 500000000 ns.
      ts.tv_sec = static_cast<time_t>(timeoutNs / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(timeoutNs % 1'000'000'000);
    }
    const int ready = ::ppoll(pollSet_.data(), static_cast<nfds_t>(count),
                              timeoutNs >= 0 ? &ts : nullptr, nullptr);
    if (ready >= 0) return ready;
    if (errno != EINTR) {
      qWarning("TEventDispatcher: poll failed: %s", std::strerror(errno));
      return 0;
    }
    // A signal (SIGIO from the settings watch, SIGTERM) cut the wait short:
    // wait again for what is left of it.
    if (timeoutNs > 0) {
      const std::int64_t now = Now();
      // Started at 10 s with 3 s to wait and interrupted at 12 s, it waits 1 s more; past the
      // deadline it polls with 0.
      timeoutNs = std::max<std::int64_t>(start + timeoutNs - now, 0);
      start = now;
    }
  }
}

void TEventDispatcher::RebuildPollSet() {
  pollSet_.resize(1 + watches_.size());
  pollSet_[0] = {wakeFd_, POLLIN, 0};
  // The copy keeps entries aligned with pollSet_ until the next rebuild, whatever happens to
  // watches_ meanwhile.
  pollWatches_ = watches_;
  for (std::size_t i = 0; i < watches_.size(); ++i)
    pollSet_[i + 1] = {watches_[i].fd, watches_[i].events, 0};
  pollDirty_ = false;
}

void TEventDispatcher::MarkPending(int count) {
  for (int i = 1; i < count; ++i) {
    const short got = pollSet_[i].revents;
    if (got == 0) continue;
    // Entry 0 is the eventfd, so poll entry i belongs to pollWatches_[i - 1].
    const TWatch &w = pollWatches_[i - 1];
    QSocketNotifier *notifier = w.notifier;
    // Null when the notifier was unregistered after this set was built.
    if (!notifier) continue;
    if (got & POLLNVAL) {
      // Closed under its notifier: it would report this on every pass.
      qWarning("QSocketNotifier: Invalid socket %d with type %s, disabling...", w.fd,
               NameOf(notifier->type()));
      notifier->setEnabled(false);
      continue;
    }
    if (!(got & w.wakes)) continue;
    // Once every entry has been delivered, the list is emptied before adding, so it does not grow
    // across passes.
    if (pendingHead_ == pending_.size()) {
      pending_.clear();
      pendingHead_ = 0;
    }
    const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(pendingHead_);
    // A notifier that is already waiting is not queued twice.
    if (std::find(from, pending_.end(), notifier) == pending_.end()) pending_.push_back(notifier);
  }
}

int TEventDispatcher::ActivateNotifiers() {
  if (pendingHead_ == pending_.size()) return 0;
  int activated = 0;
  QEvent event(QEvent::SockAct);
  // Re-read on each turn: a handler may unregister a pending notifier (its
  // entry goes null) or run a nested pass that delivers the rest.
  while (pendingHead_ < pending_.size()) {
    // The head moves before sending, so a nested pass starts after this entry and never delivers
    // it again.
    QSocketNotifier *notifier = pending_[pendingHead_++];
    if (!notifier) continue;
    QCoreApplication::sendEvent(notifier, &event);
    ++activated;
  }
  pending_.clear();
  pendingHead_ = 0;
  return activated;
}

int TEventDispatcher::ActivateTimers() {
  if (timers_.Empty()) return 0;
  const std::int64_t now = Now();
  // Nothing fires unless at least one timer that is not running is overdue.
  if (timers_.WaitNs(now) != 0) return 0;
  std::vector<TTimerQueue::TDue> due;
  timers_.CollectDue(now, due);
  int fired = 0;
  for (const auto &d : due) {
    int id = 0;
    QObject *object = timers_.Begin(d.serial, now, id);
    if (!object) continue;
    QTimerEvent event(id);
    QCoreApplication::sendEvent(object, &event);
    // Clearing running only after the handler returns keeps nested passes from firing this timer
    // again.
    timers_.End(d.serial);
    ++fired;
  }
  return fired;
}

void TEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier) {
  const QSocketNotifier::Type type = notifier->type();
  // wakes adds POLLHUP and POLLERR, which poll reports even when they were not asked for.
  watches_.push_back({notifier, static_cast<int>(notifier->socket()), EventsOf(type),
                      static_cast<short>(EventsOf(type) | POLLHUP | POLLERR)});
  pollDirty_ = true;
}

void TEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier) {
  // The polled copy and the undelivered part of pending_ are nulled rather than erased, so the
  // indices MarkPending and ActivateNotifiers rely on stay valid.
  std::erase_if(watches_, [notifier](const TWatch &w) { return w.notifier == notifier; });
  for (TWatch &w : pollWatches_) {
    if (w.notifier == notifier) w.notifier = nullptr;
  }
  for (std::size_t i = pendingHead_; i < pending_.size(); ++i) {
    if (pending_[i] == notifier) pending_[i] = nullptr;
  }
  pollDirty_ = true;
}

void TEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                     QObject *object) {
  timers_.Add(timerId, interval, timerType, object, Now());
}

bool TEventDispatcher::unregisterTimer(int timerId) { return timers_.Remove(timerId); }

bool TEventDispatcher::unregisterTimers(QObject *object) { return timers_.RemoveFor(object); }

QList<QAbstractEventDispatcher::TimerInfo> TEventDispatcher::registeredTimers(
    QObject *object) const {
  return timers_.InfoFor(object);
}

int TEventDispatcher::remainingTime(int timerId) { return timers_.RemainingMs(timerId, Now()); }

void TEventDispatcher::wakeUp() {
  // One write until the loop has seen it; posting many events costs one.
  if (!wakePending_.exchange(true)) (void)eventfd_write(wakeFd_, 1);
}

void TEventDispatcher::interrupt() {
  interrupted_.store(true);
  wakeUp();
}

void TEventDispatcher::connectNotify(const QMetaMethod &signal) {
  // These counts gate the emits in processEvents.
  if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::aboutToBlock)) ++blockWatchers_;
  if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::awake)) ++awakeWatchers_;
}

void TEventDispatcher::disconnectNotify(const QMetaMethod &signal) {
  if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::aboutToBlock)) --blockWatchers_;
  if (signal == QMetaMethod::fromSignal(&QAbstractEventDispatcher::awake)) --awakeWatchers_;
}

}  // namespace tumbler
