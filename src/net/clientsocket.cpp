#include "net/clientsocket.h"

#include "net/sockerror.h"
#include "net/streamsocket.h"

namespace tumbler {

TCustomClientSocket::TCustomClientSocket(TCountdown *countdown) : TSockCtrl(countdown) {}

void TCustomClientSocket::Open(const TSocketClass *socketClass) {
  if (Connected()) RaiseSocketError(0, sockErrAlreadyOpen);
  SetSocketClass(socketClass);
  // A port given in digits is that port: the name the services database
  // has for it would be looked up again and may map elsewhere.
  const std::string service = tWinsockAPI::IsNumericPort(Port()) ? std::string() : ServiceName;
  Socket().Connect(HostName, Options, PortNumber, service, NumericAddress);
}

void TCustomClientSocket::Close() {
  // An attempt still looking its host up is abandoned with the close.
  CancelWaits();
  if (!socket_) return;
  StopTimeOut();
  socket_->Close();
}

bool TCustomClientSocket::Connected() const { return socket_ && socket_->Connected(); }

void TCustomClientSocket::SocketEvent(TMessage &msg) {
  auto handle = static_cast<SOCKET>(msg.WParam);
  long event = WSAGETSELECTEVENT(msg.LParam);
  int error = WSAGETSELECTERROR(msg.LParam);
  TSocketBase &s = Socket();
  if (handle != s.Handle) return;
  s.LastError = error;
  switch (event) {
    case FD_READ:
      if (!s.Connected()) HandleConnect(s);
      HandleRead(s);
      break;
    case FD_WRITE:
      HandleWrite(s);
      break;
    case FD_CONNECT:
      if (!s.Connected()) HandleConnect(s);
      break;
    case FD_CLOSE:
      HandleClose(s);
      break;
    default:
      break;
  }
}

void TCustomClientSocket::HandleConnect(TSocketBase &socket) {
  // A refused or unreachable address: the next one the host has, on the
  // time-out already counting.
  if (socket.LastError != 0) {
    if (auto *stream = dynamic_cast<TStreamSocket *>(&socket); stream && stream->TryNextAddress()) return;
  }
  // The handshake counts on in the same time-out: stopping and starting it
  // at each of its notifications would restart the countdown's second, and
  // a peer trickling bytes would never see it end.
  if (!socket.HandshakeAhead()) StopTimeOut();
  if (socket.LastError == 0) {
    socket.State = ssConnected;
    SocketInfo(socket, siConnected);
  }
  socket.DoConnect();
}

void TCustomClientSocket::HandleClose(TSocketBase &socket) {
  if (socket.Connected()) StopTimeOut();
  socket.DoDisconnect();
}

}  // namespace tumbler
