#include "platform/messagewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/appservices.h"

namespace tumbler {

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

// Posted messages not yet delivered or dropped, of every window.
std::atomic<int> gWaiting{0};

class TPostedMessage : public QEvent {
 public:
  explicit TPostedMessage(const TMessage &m) : QEvent(kPostedMessage), msg(m) { ++gWaiting; }
  // Delivered or dropped with its window: either way it waits no more.
  ~TPostedMessage() override { --gWaiting; }
  TPostedMessage(const TPostedMessage &) = delete;
  TPostedMessage &operator=(const TPostedMessage &) = delete;
  TMessage msg;
};

// Handles are never reused, so a post to a window that has gone is dropped
// rather than landing on a newer one.
struct TWindowTable {
  std::mutex lock;
  std::unordered_map<HWND, TMessageWindow *> windows;
  HWND next = 1;
};

TWindowTable &Table() {
  static TWindowTable table;
  return table;
}

}  // namespace

TMessageWindow::TMessageWindow(TWindowProc proc) : proc_(std::move(proc)) {
  auto &t = Table();
  std::lock_guard guard(t.lock);
  handle_ = t.next++;
  t.windows.emplace(handle_, this);
}

TMessageWindow::~TMessageWindow() {
  auto &t = Table();
  std::lock_guard guard(t.lock);
  t.windows.erase(handle_);
  // Posts already queued die with the QObject.
}

std::intptr_t TMessageWindow::Dispatch(TMessage &msg) {
  msg.Result = proc_ ? proc_(msg) : DefWindowProc(msg);
  return msg.Result;
}

void TMessageWindow::DispatchFromLoop(TMessage &msg) {
  // Nothing may leave an event handler: the loop goes on with the next message.
  try {
    Dispatch(msg);
  } catch (const std::exception &e) {
    TAppServices::HandleException(e);
  } catch (...) {
    TAppServices::HandleException("Unknown exception");
  }
}

void TMessageWindow::customEvent(QEvent *event) {
  if (event->type() != kPostedMessage) return;
  TMessage msg = static_cast<TPostedMessage *>(event)->msg;
  DispatchFromLoop(msg);
}

bool PostMessage(HWND window, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  auto &t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.windows.find(window);
  if (it == t.windows.end()) return false;
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  QCoreApplication::postEvent(it->second, new TPostedMessage(m));
  return true;
}

bool DeliverMessage(HWND window, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
  TMessageWindow *target = nullptr;
  {
    auto &t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.windows.find(window);
    if (it == t.windows.end()) return false;
    target = it->second;
  }
  if (gWaiting.load() != 0 || target->thread() != QThread::currentThread())
    return PostMessage(window, msg, wParam, lParam);
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  target->DispatchFromLoop(m);
  return true;
}

}  // namespace tumbler
