/*
 * Adapts the text client to the session's TConnection interface. The constructor configures it for
 * CR LF lines and forwards each socket event to the matching TConnection callback when one is set.
 * Address, port, close, connected state and writing pass straight through. Open picks a plain or
 * TLS line socket depending on whether TLS settings are present.
 */
#include "session/textclientconnection.h"

#include "net/sockerror.h"
#include "net/textclient.h"
#include "net/tlssocket.h"

namespace tumbler {

namespace {

class TTextClientConnection : public TConnection {
 public:
  explicit TTextClientConnection(TCountdown *countdown) : tc_(countdown) {
    tc_.SetPort("6667");
    tc_.SetProtocol("tcp");
    tc_.SetTimeOut(10);
    tc_.ReadBufferSize = 1024;
    tc_.WriteBufferSize = 1024;
    tc_.RecordSize = 16;
    tc_.LineType = lstCRLF;
    tc_.LineOptions = {lsoAddLineChars, lsoAutoFlushAfterWrite, lsoLineReceivedEvents};
    // Each callback is checked when its event fires, so the session can assign them after
    // construction.
    tc_.OnConnect = [this](TSockCtrl &, TSocketBase &) {
      if (OnConnect) OnConnect();
    };
    tc_.OnTimeOut = [this](TSockCtrl &, TSocketBase &) {
      if (OnTimeOut) OnTimeOut();
    };
    tc_.OnDisconnect = [this](TSockCtrl &, TSocketBase &) {
      if (OnDisconnect) OnDisconnect();
    };
    tc_.OnLineReceived = [this](TLineSocketBase &, const std::string &line, bool complete) {
      if (OnLineReceived) OnLineReceived(line, complete);
    };
  }

  void SetAddress(const std::string &host) override { tc_.SetAddress(host); }
  void SetPort(const std::string &port) override { tc_.SetPort(port); }
  void Open() override {
    // Without TLS settings a plain line socket is opened.
    if (!tls_) {
      tc_.Open<TLineSocket>();
      return;
    }
    // The socket is made first so it knows how to check the server before it connects.
    tc_.SetSocketClass(ClassOf<TTlsLineSocket>());
    // The static_cast relies on SetSocketClass having just made the socket a TTlsLineSocket.
    static_cast<TTlsLineSocket &>(tc_.Socket()).Tls = *tls_;
    tc_.Open<TTlsLineSocket>();
  }
  void Close() override { tc_.Close(); }
  bool Connected() const override { return tc_.Connected(); }
  bool WriteLine(const std::string &line) override { return tc_.LineSocket().WriteLine(line); }
  // A TLS error, when there is one, is reported instead of the socket's code; otherwise the
  // system's text for the code is followed by the number in parentheses.
  std::string LastError() const override {
    if (!tc_.HasSocket()) return "no socket";
    TSocketBase &socket = const_cast<TTextClient &>(tc_).Socket();
    if (const auto *tls = dynamic_cast<const TTlsLineSocket *>(&socket); tls && !tls->TlsError().empty())
      return tls->TlsError();
    const std::int32_t code = socket.LastError;
    return ErrorText(code) + " (" + std::to_string(code) + ")";
  }

 private:
  TTextClient tc_;
};

}  // namespace

std::unique_ptr<TConnection> MakeTextClientConnection(TCountdown *countdown) {
  return std::make_unique<TTextClientConnection>(countdown);
}

}  // namespace tumbler
