#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace tumbler {

// Turns SIGINT, SIGTERM and SIGHUP into calls on the event loop. The
// handler only writes the signal number to a pipe; the work happens when
// the loop reads it.
class TSignalWatcher : public QObject {
 public:
  explicit TSignalWatcher(QObject *parent = nullptr);
  ~TSignalWatcher() override;

  std::function<void()> OnTerminate;  // SIGINT, SIGTERM
  std::function<void()> OnHangUp;     // SIGHUP

 private:
  void Read();
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tumbler
