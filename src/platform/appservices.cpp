#include "platform/appservices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <cstdio>
#include <string>

#include "platform/printabletext.h"

namespace tumbler {

namespace {
bool gTerminated = false;

TAppServices::TErrorSink &Sink() {
  static TAppServices::TErrorSink sink;
  return sink;
}
}  // namespace

namespace {

// Ends a pass of ProcessMessages once it has handled an event. Qt's plain
// unix dispatcher delivers the posted events first and then sleeps until
// something new happens, so a posted message that changes what the caller
// waits for (a look-up reply, say) would leave it asleep for good; waking the
// dispatcher after each event makes that pass end like the glib one does.
class TPassEnder : public QObject {
 public:
  int depth = 0;

 protected:
  bool eventFilter(QObject *, QEvent *) override {
    if (depth > 0) {
      if (auto *d = QAbstractEventDispatcher::instance(QThread::currentThread())) d->wakeUp();
    }
    return false;
  }
};

}  // namespace

void TAppServices::ProcessMessages() {
  auto *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
  if (!dispatcher) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return;
  }
  auto *app = QCoreApplication::instance();
  if (!app || app->thread() != QThread::currentThread()) {
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return;
  }
  // Lives as long as the application; acts only while a pass runs.
  static QPointer<TPassEnder> ender;
  if (!ender) {
    ender = new TPassEnder;
    ender->setParent(app);
    app->installEventFilter(ender);
  }
  // A pass that ends inside a handler of an outer pass has spent the wake
  // that handler's event left; the outer pass gets one of its own.
  struct TDepth {
    int &d;
    QAbstractEventDispatcher *dispatcher;
    TDepth(int &v, QAbstractEventDispatcher *e) : d(v), dispatcher(e) { ++d; }
    ~TDepth() {
      if (--d > 0) dispatcher->wakeUp();
    }
  } depth(ender->depth, dispatcher);
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool TAppServices::Terminated() { return gTerminated; }

void TAppServices::SetTerminated(bool on) { gTerminated = on; }

void TAppServices::HandleException(const std::exception &e) { HandleException(std::string_view(e.what())); }

void TAppServices::HandleException(std::string_view message) {
  // The text may quote a server's line: no escape sequence reaches a terminal.
  const std::string line = PrintableText(message);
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
