#pragma once

#include <cstdint>

#include "net/clientsocket.h"
#include "net/linesocket.h"

namespace tumbler {

// A client whose sockets are buffered; the sizes and buffer events are handed
// to each socket when it is made (changing them later does not reach it).
class TBufferedClientBase : public TCustomClientSocket {
 public:
  explicit TBufferedClientBase(TCountdown *countdown = nullptr);

  std::unique_ptr<TSocketBase> CreateSocket() override;

  TBufferedSocketNotifyEvent OnWriteBufferEmpty;
  TBufferedSocketNotifyEvent OnReadBufferEmpty;
  TBufferedSocketNotifyEvent OnWriteBufferFull;
  TBufferedSocketNotifyEvent OnReadBufferFull;
  TBufferedSocketNotifyEvent OnWriteBufferChange;
  TBufferedSocketNotifyEvent OnReadBufferChange;
  TBufferedSocketNotifyEvent OnFileSent;
  TBufferedSocketNotifyEvent OnFileReceived;
  std::uint32_t ReadBufferSize = 1024;
  std::uint32_t WriteBufferSize = 1024;
  std::uint32_t RecordSize = 16;
};

// A buffered client with line sockets; the line settings go to each new socket.
class TTextClientBase : public TBufferedClientBase {
 public:
  explicit TTextClientBase(TCountdown *countdown = nullptr);

  // Final: LineSocket() relies on every socket made here being a line socket.
  std::unique_ptr<TSocketBase> CreateSocket() final;

  TLineReceivedEvent OnLineReceived;
  TLineSocketOptionsSet LineOptions{lsoAddLineChars, lsoAutoFlushAfterWrite, lsoLineReceivedEvents};
  TLineSocketType LineType = lstCRLF;
};

// The line client the IRC session talks through: set Address, Port,
// Protocol, TimeOut and the handlers, then Open<TLineSocket>() and write
// lines with LineSocket().WriteLine(...). Time-outs count on the countdown
// given here (a manual one lets a test tick the seconds by hand).
class TTextClient : public TTextClientBase {
 public:
  explicit TTextClient(TCountdown *countdown = nullptr);

  // The socket as a line socket; throws when the class opened is not one.
  TLineSocketBase &LineSocket();
};

}  // namespace tumbler
