#pragma once

#include <QObject>
#include <cstdint>
#include <functional>

namespace tumbler {

// One posted message as a window procedure sees it.
struct TMessage {
  std::uint32_t Msg = 0;
  std::uintptr_t WParam = 0;
  std::intptr_t LParam = 0;
  std::intptr_t Result = 0;
};

inline constexpr std::uint32_t WM_USER = 1024;

// A window handle: a number that stays valid to post to after the window is
// gone (the post is then dropped), so other threads may hold one.
using HWND = std::uintptr_t;

// A hidden window: messages posted to it reach its window procedure in the
// order they were posted, one per pass of the Qt event loop of the thread
// that created it. Posting never calls the procedure directly.
class TMessageWindow : public QObject {
 public:
  using TWindowProc = std::function<std::intptr_t(TMessage &)>;

  explicit TMessageWindow(TWindowProc proc = {});
  ~TMessageWindow() override;
  TMessageWindow(const TMessageWindow &) = delete;
  TMessageWindow &operator=(const TMessageWindow &) = delete;

  HWND Handle() const { return handle_; }
  void SetWindowProc(TWindowProc proc) { proc_ = std::move(proc); }

  // Runs the window procedure for one message; what the loop does per post.
  std::intptr_t Dispatch(TMessage &msg);
  // Dispatch as the loop does it: an exception is reported, never let out.
  void DispatchFromLoop(TMessage &msg);

  // The answer of a window with nothing to say about a message.
  static std::intptr_t DefWindowProc(TMessage &) { return 0; }

 protected:
  void customEvent(QEvent *event) override;

 private:
  HWND handle_;
  TWindowProc proc_;
};

// Safe from any thread. False when no window has that handle any more.
bool PostMessage(HWND window, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

// What PostMessage would come to, without the trip through the loop: runs
// the window procedure at once when no posted message waits anywhere (so
// none is overtaken) and the caller is on the window's thread; posts
// otherwise. Only for callers the loop itself calls, never from inside a
// window procedure.
bool DeliverMessage(HWND window, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace tumbler
