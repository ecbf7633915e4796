/*
 * Keeps an intrusive doubly linked list of countdown nodes and drives them all from one one-second
 * timer. Insert and Remove keep count_ in step with the list, starting the timer at the first node
 * and stopping it at the last. A node's destructor takes it out, and the list's destructor
 * detaches whatever is left. Tick ticks a snapshot of the list and skips nodes that left it
 * meanwhile, passing exceptions to TAppServices.
 */
#include "platform/countdown.h"

#include <QCoreApplication>
#include <QPointer>
#include <vector>

#include "platform/appservices.h"

namespace tumbler {

TCountdownNode::~TCountdownNode() {
  if (list_) list_->Remove(*this);
}

TCountdown::TCountdown(bool manual, QObject *parent) : QObject(parent), timer_(manual) {
  timer_.SetInterval(1000);
  // Each firing of the timer runs one Tick.
  timer_.OnTimer = [this] { Tick(); };
}

TCountdown::~TCountdown() {
  // Nodes outliving their list just forget it.
  for (TCountdownNode *n = head_; n;) {
    TCountdownNode *next = n->next_;
    n->prev_ = n->next_ = nullptr;
    n->list_ = nullptr;
    n = next;
  }
}

TCountdown &TCountdown::Shared() {
  static QPointer<TCountdown> shared;
  if (!shared) shared = new TCountdown(false, QCoreApplication::instance());
  return *shared;
}

void TCountdown::Insert(TCountdownNode &node) {
  // Inserting a node already here changes nothing, so count_ is not raised twice.
  if (node.list_ == this) return;
  if (node.list_) node.list_->Remove(node);
  node.list_ = this;
  node.prev_ = nullptr;
  node.next_ = head_;
  if (head_) head_->prev_ = &node;
  head_ = &node;
  // starts_ counts only the step from empty to one node.
  if (++count_ == 1) {
    ++starts_;
    timer_.SetEnabled(true);
  }
}

void TCountdown::Remove(TCountdownNode &node) {
  // A node of another list or of none is ignored, which keeps count_ equal to the list length.
  if (node.list_ != this) return;
  node.list_ = nullptr;
  if (node.prev_) {
    node.prev_->next_ = node.next_;
  } else {
    head_ = node.next_;
  }
  if (node.next_) node.next_->prev_ = node.prev_;
  node.prev_ = node.next_ = nullptr;
  if (--count_ == 0) timer_.SetEnabled(false);
}

bool TCountdown::Contains(const TCountdownNode &node) const {
  for (const TCountdownNode *n = head_; n; n = n->next_) {
    if (n == &node) return true;
  }
  return false;
}

void TCountdown::Tick() {
  std::vector<TCountdownNode *> order;
  for (TCountdownNode *n = head_; n; n = n->next_) order.push_back(n);
  // Walking the snapshot backwards ticks the earliest inserted node first, since Insert adds at
  // the head.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    // A handler may have closed or destroyed any of them meanwhile.
    if (!Contains(**it)) continue;
    try {
      (*it)->CountdownTick();
    } catch (const std::exception &e) {
      TAppServices::HandleException(e);
    } catch (...) {
      TAppServices::HandleException("Unknown exception");
    }
  }
}

}  // namespace tumbler
