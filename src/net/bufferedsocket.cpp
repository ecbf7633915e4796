/*
 * Runs a stream socket's traffic through two fixed-capacity byte buffers. Read notifications call
 * FillReadBuffer, which reads until the buffer fills, the descriptor drains or the connection
 * goes. Callers take bytes from the front with ReadBytes, ReadBlock or ReadLine, and PullUpRead
 * shifts the rest down. Writes land in the write buffer and leave through FlushWriteBuffer, with
 * PullUpWrite shifting what remains. Stream transfers ride both paths: each flushed part refills
 * from the send stream, each fill drains into the receive stream, and the empty-buffer and chunk
 * hooks fire completion.
 */
#include "net/bufferedsocket.h"

#include <algorithm>
#include <cstring>

#include "net/sockctrl.h"
#include "net/sockerror.h"

namespace tumbler {

namespace {

constexpr const char *kNoRawIo = "Recv or Send cannot be called on a buffered socket.";
constexpr const char *kDataLost = "Cannot change buffer size - data will be lost.";
constexpr const char *kPullUp = "Cannot pull up buffer - amount to pull up larger than total buffer.";
constexpr const char *kReadFull = "Read buffer full, user did not flush";
constexpr const char *kWriteFull = "Write buffer full, user did not flush";
constexpr const char *kBlockSize = "Block size is larger than buffer size.";
constexpr const char *kZeroBlock = "Cannot read block/record - size is zero.";

// Capacity must be at least 1 and fit an int32, because counts and results are kept in
// std::int32_t; either failure throws before any buffer is replaced.
std::vector<char> Allocate(std::uint32_t size) {
  if (size == 0 || size > 0x7FFFFFFFu) throw EBufferedSocketException(kDataLost);
  return std::vector<char>(size, '\0');
}

// An unset callback is skipped.
void Fire(const TBufferedSocketNotifyEvent &event, TBufferedSocketBase &socket) {
  if (event) event(socket);
}

}  // namespace

TBufferedSocketBase::TBufferedSocketBase(TSockCtrl &owner)
    : TStreamSocket(owner) {
  readBuf_ = Allocate(readSize_);
  writeBuf_ = Allocate(writeSize_);
}

TBufferedSocketBase::~TBufferedSocketBase() {
  // Ending transfers here deletes any stream the socket owns, without firing a completion event.
  EndSendFile();
  EndReceiveFile();
}

void TBufferedSocketBase::DoRead() {
  // Filling first means the base read handling already finds the new bytes in the buffer.
  FillReadBuffer();
  TStreamSocket::DoRead();
}

void TBufferedSocketBase::DoWrite() {
  FlushWriteBuffer();
  TStreamSocket::DoWrite();
}

std::int32_t TBufferedSocketBase::Write(const void *, std::int32_t) { throw EBufferedSocketException(kNoRawIo); }

std::int32_t TBufferedSocketBase::Read(void *, std::int32_t) { throw EBufferedSocketException(kNoRawIo); }

void TBufferedSocketBase::Close() {
  // Only closing an open handle marks the next Connect to clear the buffers, so bytes written
  // before the first connect survive an early Close.
  if (Handle != INVALID_SOCKET) closedSinceConnect_ = true;
  TStreamSocket::Close();
  EndSendFile();
  EndReceiveFile();
}

std::int32_t TBufferedSocketBase::Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                                          const std::string &serviceName, std::string &address) {
  // Clears held bytes and ends transfers once per close; a Connect while still connected leaves
  // them alone.
  if (closedSinceConnect_ && !Connected()) {
    closedSinceConnect_ = false;
    EndSendFile();
    EndReceiveFile();
    readCount_ = 0;
    writeCount_ = 0;
  }
  return TStreamSocket::Connect(hostName, options, port, serviceName, address);
}

void TBufferedSocketBase::DoReadBufferEmpty() { Fire(OnReadBufferEmpty, *this); }

void TBufferedSocketBase::DoReadBufferFull() {
  // The handler runs first and may take bytes with PullUpRead; only a buffer still at capacity
  // afterwards throws, since nothing more could be read in.
  Fire(OnReadBufferFull, *this);
  if (static_cast<std::uint32_t>(readCount_) >= readSize_) throw EBufferedSocketException(kReadFull);
}

void TBufferedSocketBase::DoWriteBufferEmpty() {
  // Completion needs every stream byte moved into the buffer and the buffer now empty; the
  // transfer ends before DoFileSent so its handler may start another.
  if (sending_ && sendPosition_ >= sendSize_) {
    EndSendFile();
    DoFileSent();
  }
  Fire(OnWriteBufferEmpty, *this);
}

void TBufferedSocketBase::DoWriteBufferFull() { Fire(OnWriteBufferFull, *this); }
void TBufferedSocketBase::DoWriteBufferChange() { Fire(OnWriteBufferChange, *this); }
void TBufferedSocketBase::DoReadBufferChange() { Fire(OnReadBufferChange, *this); }
void TBufferedSocketBase::DoFileSent() { Fire(OnFileSent, *this); }
void TBufferedSocketBase::DoFileReceived() { Fire(OnFileReceived, *this); }

void TBufferedSocketBase::FillReadBuffer() {
  // A full buffer takes nothing; receiving 0 bytes would only ask the
  // network for the same notification again, round and round.
  readDrained_ = false;
  if (ReadBufferFree() == 0) return;
  try {
    std::int32_t n = 0;
    do {
      // Recomputed each pass: the previous pass used some room, and a receive transfer may have
      // freed some.
      const auto asked = static_cast<std::int32_t>(ReadBufferFree());
      n = TStreamSocket::Read(readBuf_.data() + readCount_, asked);
      // After a short read the descriptor had no more; its notifier is
      // level-triggered and tells again when it has, so a further read
      // would only hear "would block".
      readDrained_ = n == 0 || (n < asked && ShortReadDrains());
      if (n > 0) {
        readCount_ += n;
        DoReadBufferChange();
        if (receiving_) ReceiveFileChunk();
        if (static_cast<std::uint32_t>(readCount_) == readSize_) DoReadBufferFull();
      }
    } while (n > 0 && !readDrained_ && Connected());
  } catch (const ESockError &) {
    // A reset from the peer becomes a disconnect; any other socket error propagates to the caller.
    if (LastError != WSAECONNRESET) throw;
    DoDisconnect();
  }
}

void TBufferedSocketBase::FlushWriteBuffer() {
  if (writeCount_ == 0) return;
  try {
    std::int32_t n = 0;
    do {
      // Writes from the front until the socket takes nothing. Each accepted part is dropped from
      // the buffer and a send transfer refills the freed room, so the loop carries the whole
      // stream.
      n = TStreamSocket::Write(writeBuf_.data(), writeCount_);
      if (n > 0) {
        PullUpWrite(static_cast<std::uint32_t>(n));
        DoWriteBufferChange();
        if (sending_) SendFileChunk();
      }
    } while (n > 0);
  } catch (const ESockError &) {
    if (LastError != WSAECONNRESET) throw;
    DoDisconnect();
  }
}

void TBufferedSocketBase::PullUpRead(std::uint32_t count) {
  // Asking for more than the capacity throws, while asking for more than is held just takes all.
  // Example: with 10 held, count 4 moves the last 6 bytes to the front and leaves 6.
  if (count > readSize_) throw EBufferedSocketException(kPullUp);
  count = std::min(count, static_cast<std::uint32_t>(readCount_));
  // Room again after a full buffer: what waits on the network may come in.
  if (count > 0 && static_cast<std::uint32_t>(readCount_) == readSize_ && Connected()) {
    // Tested before the count drops: a full buffer made FillReadBuffer return without reading, so
    // without this posted FD_READ nothing would resume reading.
    PostMessage(Owner().Window().Handle(), WM_SOCKETEVENT, static_cast<std::uintptr_t>(Handle),
                WSAMAKESELECTREPLY(static_cast<std::uint16_t>(FD_READ), 0));
  }
  std::memmove(readBuf_.data(), readBuf_.data() + count, static_cast<std::size_t>(readCount_) - count);
  readCount_ -= static_cast<std::int32_t>(count);
  if (readCount_ == 0) DoReadBufferEmpty();
}

void TBufferedSocketBase::PullUpWrite(std::uint32_t count) {
  if (count > writeSize_) throw EBufferedSocketException(kPullUp);
  count = std::min(count, static_cast<std::uint32_t>(writeCount_));
  std::memmove(writeBuf_.data(), writeBuf_.data() + count, static_cast<std::size_t>(writeCount_) - count);
  writeCount_ -= static_cast<std::int32_t>(count);
  if (writeCount_ == 0) DoWriteBufferEmpty();
}

std::int32_t TBufferedSocketBase::ReadBytes(void *dest, std::int32_t length) {
  // Takes at most what is held; a zero or negative length, or an empty buffer, returns 0.
  std::int32_t n = std::min(length, readCount_);
  if (n <= 0) return 0;
  std::memcpy(dest, readBuf_.data(), static_cast<std::size_t>(n));
  PullUpRead(static_cast<std::uint32_t>(n));
  return n;
}

std::int32_t TBufferedSocketBase::ReadToStream(std::ostream &stream, std::int32_t length) {
  std::int32_t n = std::min(length, readCount_);
  if (n <= 0) return 0;
  stream.write(readBuf_.data(), n);
  PullUpRead(static_cast<std::uint32_t>(n));
  return n;
}

bool TBufferedSocketBase::ReadBlock(void *dest, std::uint32_t size) {
  // A block larger than the buffer could never be held and throws, and one not yet fully arrived
  // returns false to try later. A zero size reaches the throw below, since every earlier check
  // passes it.
  if (size > readSize_) throw EBufferedSocketException(kBlockSize);
  if (size > static_cast<std::uint32_t>(readCount_)) return false;
  if (size == 0) throw EBufferedSocketException(kZeroBlock);
  std::memcpy(dest, readBuf_.data(), size);
  PullUpRead(size);
  return true;
}

bool TBufferedSocketBase::ReadRecord(void *dest) { return ReadBlock(dest, recordSize_); }

std::int32_t TBufferedSocketBase::WriteBytes(const void *source, std::uint32_t length) {
  // Only a length beyond the whole capacity throws; otherwise as much as fits is copied and its
  // count returned, 0 when full.
  if (length > writeSize_) throw EBufferedSocketException(kWriteFull);
  std::uint32_t n = std::min(length, WriteBufferFree());
  if (n == 0) return 0;
  std::memcpy(writeBuf_.data() + writeCount_, source, n);
  writeCount_ += static_cast<std::int32_t>(n);
  if (static_cast<std::uint32_t>(writeCount_) == writeSize_) DoWriteBufferFull();
  return static_cast<std::int32_t>(n);
}

std::int32_t TBufferedSocketBase::WriteFromStream(std::istream &stream, std::uint32_t length) {
  if (length > writeSize_) throw EBufferedSocketException(kWriteFull);
  std::uint32_t n = std::min(length, WriteBufferFree());
  if (n == 0) return 0;
  stream.read(writeBuf_.data() + writeCount_, n);
  // A stream that ends early gives only what it had.
  auto got = static_cast<std::int32_t>(stream.gcount());
  writeCount_ += got;
  if (got > 0 && static_cast<std::uint32_t>(writeCount_) == writeSize_) DoWriteBufferFull();
  return got;
}

bool TBufferedSocketBase::WriteBlock(const void *source, std::uint32_t size) {
  // All or nothing: a block that doesn't fit the free room now throws instead of being split.
  if (size > WriteBufferFree()) throw EBufferedSocketException(kBlockSize);
  if (size == 0) return true;
  std::memcpy(writeBuf_.data() + writeCount_, source, size);
  writeCount_ += static_cast<std::int32_t>(size);
  if (static_cast<std::uint32_t>(writeCount_) == writeSize_) DoWriteBufferFull();
  return true;
}

bool TBufferedSocketBase::WriteRecord(const void *source) { return WriteBlock(source, recordSize_); }

std::int32_t TBufferedSocketBase::FindInReadBuffer(std::int32_t start, std::string_view terminator) const {
  // An empty terminator would make every position a line end.
  if (readBuf_.empty() || terminator.empty() || start < 0 || start >= readCount_) return kNone;
  std::string_view held = ReadData();
  // Example: 10 held bytes whose CR LF sits at offsets 6 and 7 return 8, the length through the
  // terminator.
  std::size_t at = held.find(terminator, static_cast<std::size_t>(start));
  if (at == std::string_view::npos) return kNone;
  return static_cast<std::int32_t>(at + terminator.size());
}

bool TBufferedSocketBase::ReadLine(std::string &line, std::string_view terminator, bool keepTerminator) {
  std::int32_t n = FindInReadBuffer(0, terminator);
  if (n == kNone) return false;
  // With that example and keepTerminator false, the line gets 6 bytes, but all 8 are pulled so the
  // terminator never starts the next line.
  const std::size_t kept = static_cast<std::size_t>(n) - (keepTerminator ? 0 : terminator.size());
  line.assign(readBuf_.data(), kept);
  PullUpRead(static_cast<std::uint32_t>(n));
  return true;
}

bool TBufferedSocketBase::ReadLineBuf(char *dest, std::uint32_t capacity, bool keepTerminator,
                                      std::string_view terminator) {
  std::int32_t n = FindInReadBuffer(0, terminator);
  // The found length, terminator included, must leave room for the closing NUL, so a capacity of 8
  // refuses an 8-byte line even when the terminator is dropped.
  if (n == kNone || capacity == 0 || static_cast<std::uint32_t>(n) > capacity - 1) return false;
  std::string line;
  ReadLine(line, terminator, keepTerminator);
  std::memcpy(dest, line.data(), line.size());
  dest[line.size()] = '\0';
  return true;
}

bool TBufferedSocketBase::WriteLineTerm(std::string_view text, std::string_view terminator) {
  // Room for text and terminator together is checked first, so a line is never queued without its
  // end and neither WriteBlock can throw.
  if (static_cast<std::uint64_t>(WriteBufferFree()) < text.size() + terminator.size()) return false;
  WriteBlock(text.data(), static_cast<std::uint32_t>(text.size()));
  if (!terminator.empty()) WriteBlock(terminator.data(), static_cast<std::uint32_t>(terminator.size()));
  return true;
}

bool TBufferedSocketBase::WriteLineTermBuf(const char *text, std::string_view terminator) {
  return TBufferedSocketBase::WriteLineTerm(text ? std::string_view(text) : std::string_view(), terminator);
}

void TBufferedSocketBase::SetReadBufferSize(std::uint32_t size) {
  // Shrinking below what is held throws, and an unchanged size is kept; otherwise the held bytes
  // are copied into the new buffer.
  if (size < static_cast<std::uint32_t>(readCount_)) throw EBufferedSocketException(kDataLost);
  if (size == readSize_) return;
  std::vector<char> fresh = Allocate(size);
  std::memcpy(fresh.data(), readBuf_.data(), static_cast<std::size_t>(readCount_));
  readBuf_ = std::move(fresh);
  readSize_ = size;
}

void TBufferedSocketBase::SetWriteBufferSize(std::uint32_t size) {
  if (size < static_cast<std::uint32_t>(writeCount_)) throw EBufferedSocketException(kDataLost);
  if (size == writeSize_) return;
  std::vector<char> fresh = Allocate(size);
  std::memcpy(fresh.data(), writeBuf_.data(), static_cast<std::size_t>(writeCount_));
  writeBuf_ = std::move(fresh);
  writeSize_ = size;
}

void TBufferedSocketBase::SetRecordSize(std::uint32_t size) {
  // A record must fit both buffers; a zero size is accepted here, but ReadBlock then refuses it.
  if (size > writeSize_ || size > readSize_) throw EBufferedSocketException(kDataLost);
  recordSize_ = size;
}

void TBufferedSocketBase::SendFileChunk() {
  if (!sendStream_) return;
  // Moves the smaller of what remains and the free room. Example: 3000 bytes into an empty
  // 1024-byte buffer moves 1024 now and the rest as flushes free room.
  std::int64_t left = sendSize_ - sendPosition_;
  auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(left, WriteBufferFree()));
  if (n == 0) return;
  std::int32_t got = WriteFromStream(*sendStream_, n);
  sendPosition_ += got;
  // A stream that delivers less than it promised ends here.
  if (got < static_cast<std::int32_t>(n)) sendSize_ = sendPosition_;
}

void TBufferedSocketBase::ReceiveFileChunk() {
  if (!receiveStream_) return;
  std::int64_t left = receiveFileSize_ - receivePosition_;
  // Moves held bytes only up to the transfer's end; bytes beyond it stay for ordinary reads.
  // Example: size 100, 90 done and 30 held moves 10, completes, and leaves 20.
  auto n = static_cast<std::int32_t>(std::min<std::int64_t>(readCount_, left));
  if (n > 0) receivePosition_ += ReadToStream(*receiveStream_, n);
  if (receivePosition_ >= receiveFileSize_) {
    EndReceiveFile();
    DoFileReceived();
  }
}

void TBufferedSocketBase::EndSendFile() {
  if (ownsSendStream_) delete sendStream_;
  sendStream_ = nullptr;
  ownsSendStream_ = false;
  sending_ = false;
}

void TBufferedSocketBase::EndReceiveFile() {
  if (ownsReceiveStream_) delete receiveStream_;
  receiveStream_ = nullptr;
  ownsReceiveStream_ = false;
  receiving_ = false;
}

void TBufferedSocketBase::StartSend(std::istream *stream, bool owns) {
  EndSendFile();
  sendStream_ = stream;
  ownsSendStream_ = owns;
  std::streampos here = stream->tellg();
  stream->seekg(0, std::ios::end);
  std::streampos end = stream->tellg();
  stream->seekg(here);
  // Size counts from the stream's current position to its end, and the position is then restored;
  // a failed tellg gives size 0.
  sendSize_ = here >= 0 && end >= here ? static_cast<std::int64_t>(end - here) : 0;
  sendPosition_ = 0;
  sending_ = true;
  SendFileChunk();
  FlushWriteBuffer();
  // Nothing to send at all: done at once.
  if (sending_ && sendSize_ == 0 && writeCount_ == 0) DoWriteBufferEmpty();
}

void TBufferedSocketBase::StartReceive(std::ostream *stream, bool owns, std::int32_t size) {
  EndReceiveFile();
  receiveStream_ = stream;
  ownsReceiveStream_ = owns;
  // A negative size counts as 0, which the chunk call below completes at once.
  receiveFileSize_ = size < 0 ? 0 : size;
  receivePosition_ = 0;
  receiving_ = true;
  // What is already held belongs to the transfer too.
  if (readCount_ > 0 || receiveFileSize_ == 0) ReceiveFileChunk();
}

void TBufferedSocketBase::SendStream(std::istream &stream) { StartSend(&stream, false); }
// Ownership passes to the socket, which deletes the stream when the transfer ends.
void TBufferedSocketBase::SendStream(std::unique_ptr<std::istream> stream) { StartSend(stream.release(), true); }
void TBufferedSocketBase::ReceiveStream(std::ostream &stream, std::int32_t size) { StartReceive(&stream, false, size); }
void TBufferedSocketBase::ReceiveStream(std::unique_ptr<std::ostream> stream, std::int32_t size) {
  StartReceive(stream.release(), true, size);
}

}  // namespace tumbler
