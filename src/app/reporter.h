#pragma once

#include <QTimer>
#include <cstdint>
#include <iosfwd>

#include "app/servicenotifier.h"
#include "app/statusfile.h"
#include "session/sessionstatus.h"

namespace tumbler {

class TfrmMain;

// Watches a running session and tells the outside what it does: one line
// per change on stderr (whatever the log settings say, so a service's
// journal shows it), the status file, and the service manager's status,
// readiness and watchdog.
class TReporter {
 public:
  TReporter(TfrmMain &session, TStatusFile file, TServiceNotifier notifier, std::ostream &err);
  ~TReporter();

  // Once the settings are read and the first attempt is scheduled.
  void Ready();
  // Around a restart asked for by SIGHUP.
  void Reloading();
  void Reloaded();
  void Stopping();

  const TSessionStatus &Status() const { return status_; }

 private:
  void Changed(const std::string &line);
  void Write();

  TfrmMain &session_;
  TStatusFile file_;
  TServiceNotifier notifier_;
  std::ostream &err_;
  TSessionStatus status_;
  TStatusRecord record_;
  std::string lastSummary_;
  bool writeFailed_ = false;
  bool ready_ = false;
  // The queue empties without a report: while it holds lines, its length
  // is looked at again each second.
  QTimer queueTimer_;
  QTimer watchdog_;
};

}  // namespace tumbler
