/*
 * Builds each client socket in layers: TBufferedClientBase::CreateSocket takes the socket the base
 * client makes, requires it to be a buffered socket and copies the buffer events and sizes onto
 * it. TTextClientBase::CreateSocket runs that first, then requires a line socket and copies the
 * line handler, options and type. A failed cast throws runtime_error.
 */
#include "net/textclient.h"

#include <stdexcept>

namespace tumbler {

namespace {
// Shared by both layers' checks, so either failed cast reports the same text.
constexpr const char *kInvalidCast = "Invalid class typecast";
}

TBufferedClientBase::TBufferedClientBase(TCountdown *countdown) : TCustomClientSocket(countdown) {}

std::unique_ptr<TSocketBase> TBufferedClientBase::CreateSocket() {
  std::unique_ptr<TSocketBase> s = TCustomClientSocket::CreateSocket();
  auto *b = dynamic_cast<TBufferedSocketBase *>(s.get());
  if (!b) throw std::runtime_error(kInvalidCast);
  b->OnWriteBufferEmpty = OnWriteBufferEmpty;
  b->OnReadBufferEmpty = OnReadBufferEmpty;
  b->OnWriteBufferFull = OnWriteBufferFull;
  b->OnReadBufferFull = OnReadBufferFull;
  b->OnWriteBufferChange = OnWriteBufferChange;
  b->OnReadBufferChange = OnReadBufferChange;
  b->OnFileSent = OnFileSent;
  b->OnFileReceived = OnFileReceived;
  b->SetReadBufferSize(ReadBufferSize);
  b->SetWriteBufferSize(WriteBufferSize);
  b->SetRecordSize(RecordSize);
  return s;
}

TTextClientBase::TTextClientBase(TCountdown *countdown) : TBufferedClientBase(countdown) {}

std::unique_ptr<TSocketBase> TTextClientBase::CreateSocket() {
  // The buffered layer has already checked and configured the socket, so a socket passing the next
  // cast is both buffered and line.
  std::unique_ptr<TSocketBase> s = TBufferedClientBase::CreateSocket();
  auto *l = dynamic_cast<TLineSocketBase *>(s.get());
  if (!l) throw std::runtime_error(kInvalidCast);
  l->OnLineReceived = OnLineReceived;
  l->LineOptions = LineOptions;
  l->LineType = LineType;
  return s;
}

TTextClient::TTextClient(TCountdown *countdown) : TTextClientBase(countdown) {}

// CreateSocket has refused any class that is not a line socket.
TLineSocketBase &TTextClient::LineSocket() { return static_cast<TLineSocketBase &>(Socket()); }

}  // namespace tumbler
