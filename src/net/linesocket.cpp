#include "net/linesocket.h"

namespace tumbler {

TLineSocketBase::TLineSocketBase(TSockCtrl &owner) : TBufferedSocketBase(owner) {}

std::string_view TLineSocketBase::LineChars() const {
  switch (LineType) {
    case lstCR:
      return "\r";
    case lstLF:
      return "\n";
    case lstCRLF:
    default:
      return "\r\n";
  }
}

bool TLineSocketBase::ExtractLine() {
  // An emptied buffer, after the last line of a read: nothing to look for.
  if (ReadCount() == 0 || !LineOptions.Has(lsoLineReceivedEvents)) return false;
  const std::string_view term = LineChars();
  const bool keep = LineOptions.Has(lsoReturnLineChars);
  // A handler that reads again (a line handled inside this one) takes a
  // buffer of its own.
  if (lineInUse_) {
    std::string line;
    if (!ReadLine(line, term, keep)) return false;
    DoLineReceived(line, true);
    return true;
  }
  // The last line's room serves the next one.
  if (!ReadLine(lineBuffer_, term, keep)) return false;
  lineInUse_ = true;
  struct TDone {
    bool &inUse;
    ~TDone() { inUse = false; }
  } done{lineInUse_};
  DoLineReceived(lineBuffer_, true);
  return true;
}

void TLineSocketBase::DoLineReceived(const std::string &line, bool complete) {
  if (OnLineReceived) OnLineReceived(*this, line, complete);
}

bool TLineSocketBase::WriteLine(std::string_view text) {
  return WriteLineTerm(text, LineOptions.Has(lsoAddLineChars) ? LineChars() : std::string_view());
}

// A line longer than the buffer would otherwise stop all reading for good:
// its head goes out as an incomplete line and reading goes on.
void TLineSocketBase::DoReadBufferFull() {
  while (ExtractLine()) {
  }
  if (ReadBufferFree() > 0) return;
  if (!LineOptions.Has(lsoLineReceivedEvents)) {
    TBufferedSocketBase::DoReadBufferFull();
    return;
  }
  if (OnReadBufferFull) OnReadBufferFull(*this);
  if (ReadBufferFree() > 0) return;
  DeliverPartialLine();
}

void TLineSocketBase::DeliverPartialLine() {
  std::string_view held = ReadData();
  std::string_view term = LineChars();
  std::size_t n = held.size();
  // A terminator cut in two stays behind to meet its other half.
  for (std::size_t k = term.size() - 1; k > 0; --k) {
    if (n > k && held.substr(n - k) == term.substr(0, k)) {
      n -= k;
      break;
    }
  }
  std::string line(n, '\0');
  ReadBytes(line.data(), static_cast<std::int32_t>(n));
  DoLineReceived(line, false);
}

bool TLineSocketBase::WriteLineTerm(std::string_view text, std::string_view terminator) {
  bool written = TBufferedSocketBase::WriteLineTerm(text, terminator);
  if (written && LineOptions.Has(lsoAutoFlushAfterWrite)) FlushWriteBuffer();
  return written;
}

bool TLineSocketBase::WriteLineTermBuf(const char *text, std::string_view terminator) {
  bool written = TBufferedSocketBase::WriteLineTermBuf(text, terminator);
  if (written && LineOptions.Has(lsoAutoFlushAfterWrite)) FlushWriteBuffer();
  return written;
}

void TLineSocketBase::FillReadBuffer() {
  do {
    TBufferedSocketBase::FillReadBuffer();
    while (ExtractLine()) {
    }
    // With no room left nothing more can come in this pass. Again only when
    // the fill stopped for want of room: bytes that came since it drained
    // the network bring a notification of their own, and asking the
    // system how many wait would cost a call per line.
  } while (LineOptions.Has(lsoLineReceivedEvents) && Connected() && ReadBufferFree() > 0 &&
           !ReadDrained());
}

}  // namespace tumbler
