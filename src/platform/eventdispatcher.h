#pragma once

#include <poll.h>

#include <QAbstractEventDispatcher>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tumbler {

// The timers of one dispatcher, apart from the loop so their arithmetic can be
// driven with made-up times. Times are nanoseconds of a monotonic clock.
class TTimerQueue {
 public:
  struct TDue {
    std::int64_t due;
    std::uint64_t serial;
  };

  void Add(int id, qint64 intervalMs, Qt::TimerType type, QObject *object, std::int64_t now);
  bool Remove(int id);
  bool RemoveFor(QObject *object);
  QList<QAbstractEventDispatcher::TimerInfo> InfoFor(QObject *object) const;
  // Milliseconds until the timer is due, 0 when overdue, -1 for no such timer.
  int RemainingMs(int id, std::int64_t now) const;
  bool Empty() const { return timers_.empty(); }

  // Nanoseconds until the next timer that may fire is due (0 when one is
  // overdue), -1 when none may.
  std::int64_t WaitNs(std::int64_t now) const;

  // The timers due at now, earliest first. Taken before any fires, so one
  // started by a handler waits for the next pass.
  void CollectDue(std::int64_t now, std::vector<TDue> &out) const;
  // Re-arms the timer and marks it running; the object to deliver to, or null
  // when it was removed meanwhile or a handler of it is still running.
  QObject *Begin(std::uint64_t serial, std::int64_t now, int &id);
  void End(std::uint64_t serial);

 private:
  struct TTimer {
    int id;
    qint64 intervalMs;
    Qt::TimerType type;
    QObject *object;
    std::int64_t due;
    std::uint64_t serial;
    bool running;
  };

  std::vector<TTimer> timers_;
  std::uint64_t nextSerial_ = 0;
};

// The headless program's event loop: one poll over the registered socket
// notifiers and an eventfd for wake-ups, with the timers' earliest due time as
// its timeout. Qt's own dispatchers rebuild their poll set and walk hash tables
// on every pass; this one keeps the set and rebuilds it only when a notifier
// comes or goes. Behaves like Qt's plain unix dispatcher otherwise: posted
// events first, then the wait, then socket notifiers, then timers.
class TEventDispatcher : public QAbstractEventDispatcher {
  Q_OBJECT

 public:
  explicit TEventDispatcher(QObject *parent = nullptr);
  ~TEventDispatcher() override;

  // False when the wake-up descriptor could not be made; use Qt's then.
  bool Ok() const { return wakeFd_ >= 0; }

  bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

  void registerSocketNotifier(QSocketNotifier *notifier) override;
  void unregisterSocketNotifier(QSocketNotifier *notifier) override;

  void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                     QObject *object) override;
  bool unregisterTimer(int timerId) override;
  bool unregisterTimers(QObject *object) override;
  QList<TimerInfo> registeredTimers(QObject *object) const override;
  int remainingTime(int timerId) override;

  // Both are safe from any thread.
  void wakeUp() override;
  void interrupt() override;

  using QAbstractEventDispatcher::registerTimer;

 protected:
  // Nobody in this program listens to aboutToBlock/awake; they are emitted
  // only while someone does.
  void connectNotify(const QMetaMethod &signal) override;
  void disconnectNotify(const QMetaMethod &signal) override;

 private:
  struct TWatch {
    QSocketNotifier *notifier;
    int fd;
    short events;
    short wakes;
  };

  void RebuildPollSet();
  // poll over the first count entries; timeoutNs -1 waits for ever.
  int Wait(int count, std::int64_t timeoutNs, std::int64_t start);
  void MarkPending(int count);
  int ActivateNotifiers();
  int ActivateTimers();

  std::vector<TWatch> watches_;
  // pollSet_[0] is the wake-up eventfd; pollSet_[i] watches pollWatches_[i - 1].
  std::vector<pollfd> pollSet_;
  std::vector<TWatch> pollWatches_;
  bool pollDirty_ = true;

  // Shared by nested passes, as Qt's list is: a pass started inside a handler
  // delivers what the outer pass found too.
  std::vector<QSocketNotifier *> pending_;
  std::size_t pendingHead_ = 0;

  TTimerQueue timers_;

  int wakeFd_ = -1;
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<int> blockWatchers_{0};
  std::atomic<int> awakeWatchers_{0};
};

}  // namespace tumbler
