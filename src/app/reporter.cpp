/*
 * Mirrors a session's status to stderr, the status file and the service manager. The session's
 * observer is this reporter's TSessionStatus, whose changes reach Changed; Changed logs the line,
 * rewrites the file through Write, and sends STATUS once Ready or Reloaded has set ready_. Write
 * also arms a one-second timer that keeps the file's queue length current while lines wait. The
 * destructor detaches the observer and removes the status file only when it still carries this
 * process's id.
 */
#include "app/reporter.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <ostream>

#include "platform/printabletext.h"
#include "platform/programname.h"
#include "session/settingshint.h"
#include "session/tfrmmain.h"

namespace tumbler {

namespace {

std::int64_t MonotonicUsec() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Sent as MONOTONIC_USEC with RELOADING=1.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

TReporter::TReporter(TfrmMain &session, TStatusFile file, TServiceNotifier notifier, std::ostream &err)
    : session_(session), file_(std::move(file)), notifier_(std::move(notifier)), err_(err) {
  record_.pid = ::getpid();
  record_.processStart = TStatusFile::ProcessStart(record_.pid);
  record_.started = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  status_.serversHint = ServersHint(CurrentHintContext());
  status_.OnChange = [this](const TStatusSnapshot &, const std::string &line) { Changed(line); };
  session_.Observer = &status_;

  queueTimer_.setInterval(1000);
  queueTimer_.setSingleShot(true);
  QObject::connect(&queueTimer_, &QTimer::timeout, [this] {
    // Rewritten only when the length differs from the one last written; re-armed while lines
    // remain.
    if (session_.Queue.size() != record_.snapshot.queue) Write();
    if (!session_.Queue.empty()) queueTimer_.start();
  });
  // The watchdog runs only when the manager asked for one, and starts only in Ready.
  if (const int ms = notifier_.WatchdogIntervalMs(); ms > 0) {
    watchdog_.setInterval(ms);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] { notifier_.Send("WATCHDOG=1"); });
  }
}

TReporter::~TReporter() {
  session_.Observer = nullptr;
  // A second bot of the same user may have taken the file over since.
  try {
    if (const auto record = file_.Read(); record && record->pid == record_.pid) file_.Remove();
  } catch (const std::exception &) {
    // Unreadable: not ours to remove.
  }
}

void TReporter::Changed(const std::string &line) {
  if (!line.empty()) err_ << ProgramName() << ": " << PrintableText(line) << std::endl;
  Write();
  // Before READY=1 the manager learns the status with it.
  if (const std::string summary = status_.Summary(); ready_ && summary != lastSummary_) {
    lastSummary_ = summary;
    notifier_.Send("STATUS=" + summary);
  }
}

void TReporter::Write() {
  record_.snapshot = status_.Snapshot();
  record_.snapshot.queue = session_.Queue.size();
  // Whoever asks `status` learns how to create the settings as well.
  record_.hint = record_.snapshot.state == "no settings" ? "run " + status_.serversHint : std::string();
  try {
    file_.Write(record_);
    writeFailed_ = false;
  } catch (const std::exception &e) {
    // Said once, not at every change; the bot works on without it.
    if (!writeFailed_) err_ << ProgramName() << ": " << e.what() << std::endl;
    writeFailed_ = true;
  }
  // Started only when idle, so frequent changes do not keep pushing the check back.
  if (!session_.Queue.empty() && !queueTimer_.isActive()) queueTimer_.start();
}

void TReporter::Ready() {
  // Without settings, the first write already shows "no settings" and its hint.
  if (!session_.Settings().KeyExists(kTumblerKey)) status_.NoSettings();
  Write();
  ready_ = true;
  // Recorded so the first change after readiness sends STATUS only when the summary moves.
  lastSummary_ = status_.Summary();
  notifier_.Send("READY=1\nSTATUS=" + lastSummary_);
  if (watchdog_.interval() > 0 && notifier_.WatchdogIntervalMs() > 0) {
    notifier_.Send("WATCHDOG=1");
    watchdog_.start();
  }
}

void TReporter::Reloading() {
  // Status changes during the restart stay out of STATUS until Reloaded.
  ready_ = false;
  notifier_.Send("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(MonotonicUsec()));
}

void TReporter::Reloaded() {
  ready_ = true;
  lastSummary_ = status_.Summary();
  notifier_.Send("READY=1\nSTATUS=" + lastSummary_);
}

void TReporter::Stopping() {
  notifier_.Send("STOPPING=1");
  status_.Stopping();
}

}  // namespace tumbler
