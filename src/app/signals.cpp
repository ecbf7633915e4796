/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls on the Qt event loop through a nonblocking socket
 * pair kept in a file-scope array. The handler writes the signal number as one byte into one end,
 * and a QSocketNotifier on the other end runs Read, which drains the bytes and calls the matching
 * callback.
 */
#include "app/signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

#include "platform/appservices.h"

namespace tumbler {

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signo) {
  // The write can change errno, and the code the signal interrupted may be about to read it.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // Both ends are nonblocking, so if the socket is full the byte is lost rather than the handler
  // left waiting.
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TSignalWatcher::TSignalWatcher(QObject *parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
    throw std::runtime_error("cannot create the signal pipe");
  notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Read(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signo, &sa, nullptr);
}

TSignalWatcher::~TSignalWatcher() {
  // The default dispositions come back before the descriptors close, so no handler writes into a
  // closed or reused one.
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) ::signal(signo, SIG_DFL);
  notifier_.reset();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TSignalWatcher::Read() {
  unsigned char byte = 0;
  // Reads until the nonblocking socket has no byte left, so several signals that came together are
  // all handled in one wakeup.
  while (::read(g_pipe[0], &byte, 1) == 1) {
    try {
      if (byte == SIGHUP) {
        if (OnHangUp) OnHangUp();
      } else if (OnTerminate) {
        OnTerminate();
      }
    } catch (const std::exception &e) {
      TAppServices::HandleException(e);
    }
  }
}

}  // namespace tumbler
