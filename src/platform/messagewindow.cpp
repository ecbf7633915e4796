#include "platform/messagewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <mutex>
#include <unordered_map>

#include "platform/appservices.h"

namespace tumbler {

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class TPostedMessage : public QEvent {
 public:
  explicit TPostedMessage(const TMessage &m) : QEvent(kPostedMessage), msg(m) {}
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

void TMessageWindow::customEvent(QEvent *event) {
  if (event->type() != kPostedMessage) return;
  TMessage msg = static_cast<TPostedMessage *>(event)->msg;
  // Nothing may leave an event handler: the loop goes on with the next message.
  try {
    Dispatch(msg);
  } catch (const std::exception &e) {
    TAppServices::HandleException(e);
  } catch (...) {
    TAppServices::HandleException("Unknown exception");
  }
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

}  // namespace tumbler
