#include "platform/appservices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <cstdio>
#include <string>

namespace tumbler {

namespace {
bool gTerminated = false;

TAppServices::TErrorSink &Sink() {
  static TAppServices::TErrorSink sink;
  return sink;
}
}  // namespace

void TAppServices::ProcessMessages() {
  auto *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
  if (dispatcher) {
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

bool TAppServices::Terminated() { return gTerminated; }

void TAppServices::SetTerminated(bool on) { gTerminated = on; }

void TAppServices::HandleException(const std::exception &e) { HandleException(std::string_view(e.what())); }

void TAppServices::HandleException(std::string_view message) {
  std::string line(message);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (!Sink()) return;
  try {
    Sink()(message);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "Error log failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Error log failed\n");
  }
}

TAppServices::TErrorSink TAppServices::SetErrorSink(TErrorSink sink) {
  TErrorSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

}  // namespace tumbler
