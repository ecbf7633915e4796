#pragma once

#include <QObject>

#include "platform/timer.h"

namespace tumbler {

class TCountdown;

// Something that counts time-outs down in whole seconds; it sits in at most
// one countdown list at a time.
class TCountdownNode {
 public:
  TCountdownNode() = default;
  TCountdownNode(const TCountdownNode &) = delete;
  TCountdownNode &operator=(const TCountdownNode &) = delete;
  // Leaves its list.
  virtual ~TCountdownNode();
  // One second has passed.
  virtual void CountdownTick() = 0;

 private:
  friend class TCountdown;
  TCountdown *list_ = nullptr;
  TCountdownNode *prev_ = nullptr;
  TCountdownNode *next_ = nullptr;
};

// The one-second timer shared by every time-out, and the list of what it
// ticks. The timer runs only while the list holds something. A manual
// countdown never starts a real timer: a test calls Tick() for each second.
class TCountdown : public QObject {
 public:
  explicit TCountdown(bool manual = false, QObject *parent = nullptr);
  ~TCountdown() override;
  TCountdown(const TCountdown &) = delete;
  TCountdown &operator=(const TCountdown &) = delete;

  // The real one of the process, created on first use, owned by the application.
  static TCountdown &Shared();

  // New nodes go to the head; the timer starts with the first one.
  void Insert(TCountdownNode &node);
  // The timer stops when the last one leaves.
  void Remove(TCountdownNode &node);
  // Compares addresses only, so it is safe for a node that may be gone.
  bool Contains(const TCountdownNode &node) const;
  int Count() const { return count_; }
  bool Running() const { return timer_.Enabled(); }
  // How often the timer was started from stopped, each time beginning a
  // fresh second: a node that leaves and comes back at every notification
  // would keep it from ever ticking.
  int Starts() const { return starts_; }

  // Ticks every node, the tail first and the head last. Nodes that leave the
  // list during the tick (or are destroyed) are not ticked; nodes that join
  // wait for the next one. An error in a node goes to the top-level handler.
  void Tick();

 private:
  TTimer timer_;
  TCountdownNode *head_ = nullptr;
  int count_ = 0;
  int starts_ = 0;
};

}  // namespace tumbler
