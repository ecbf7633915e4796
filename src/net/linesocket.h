#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/bufferedsocket.h"

namespace tumbler {

enum TLineSocketType : std::uint8_t { lstCR, lstLF, lstCRLF };

enum TLineSocketOptions : std::uint8_t {
  lsoAddLineChars,         // written lines get the terminator
  lsoAutoFlushAfterWrite,  // each written line is sent at once
  lsoReturnLineChars,      // delivered lines keep their terminator
  lsoLineReceivedEvents,   // lines are cut out and raised as OnLineReceived
};
using TLineSocketOptionsSet = TByteSet<TLineSocketOptions>;

class TLineSocketBase;
// complete is false for the head of a line too long for the read buffer.
using TLineReceivedEvent = std::function<void(TLineSocketBase &socket, const std::string &line, bool complete)>;

// A buffered socket that cuts what it receives into lines.
class TLineSocketBase : public TBufferedSocketBase {
 public:
  explicit TLineSocketBase(TSockCtrl &owner);

  std::string_view LineChars() const;
  // Takes one line out of the read buffer and raises it.
  bool ExtractLine();
  virtual void DoLineReceived(const std::string &line, bool complete);
  // The whole line (with its terminator) or nothing; false when it does not fit.
  bool WriteLine(std::string_view text);

  void DoReadBufferFull() override;
  bool WriteLineTerm(std::string_view text, std::string_view terminator) override;
  bool WriteLineTermBuf(const char *text, std::string_view terminator) override;
  void FillReadBuffer() override;

  TLineSocketType LineType = lstCRLF;
  TLineReceivedEvent OnLineReceived;
  TLineSocketOptionsSet LineOptions{lsoAddLineChars, lsoAutoFlushAfterWrite, lsoLineReceivedEvents};

 private:
  void DeliverPartialLine();

  std::string lineBuffer_;
  // lineBuffer_ holds the line being handled.
  bool lineInUse_ = false;
};

class TLineSocket : public TLineSocketBase {
 public:
  using TLineSocketBase::TLineSocketBase;
};

}  // namespace tumbler
