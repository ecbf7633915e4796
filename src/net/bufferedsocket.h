#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "net/streamsocket.h"

namespace tumbler {

class EBufferedSocketException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBufferedSocketBase;
using TBufferedSocketNotifyEvent = std::function<void(TBufferedSocketBase &socket)>;

// A stream socket with a read and a write buffer of fixed capacity. Every
// read notification pulls what the network gives into the read buffer; every
// write notification (and every flush) pushes the write buffer out.
//
//   buffer: [ held bytes ............ | free space ]
//           0                     count         size
//
// Held bytes always start at 0; taking from the front moves the rest down.
class TBufferedSocketBase : public TStreamSocket {
 public:
  static constexpr std::int32_t kNone = 2147483647;

  explicit TBufferedSocketBase(TSockCtrl &owner);
  ~TBufferedSocketBase() override;

  void DoRead() override;
  void DoWrite() override;
  // Raw sends and receives would bypass the buffers.
  std::int32_t Write(const void *buffer, std::int32_t count) override;
  std::int32_t Read(void *buffer, std::int32_t count) override;
  // Ends a transfer without its completion event; the buffers keep their bytes.
  void Close() override;
  // A connection after a close starts with both buffers empty: nothing read
  // from the last peer or meant for it may reach the next one. (Bytes written
  // before the first connect wait for it.)
  std::int32_t Connect(const std::string &hostName, TAsyncOptions options, std::uint16_t port,
                       const std::string &serviceName, std::string &address) override;

  virtual void DoReadBufferEmpty();
  virtual void DoReadBufferFull();
  virtual void DoWriteBufferEmpty();
  virtual void DoWriteBufferFull();
  virtual void DoWriteBufferChange();
  virtual void DoReadBufferChange();
  virtual void DoFileSent();
  virtual void DoFileReceived();

  virtual std::int32_t ReadBytes(void *dest, std::int32_t length);
  virtual std::int32_t ReadToStream(std::ostream &stream, std::int32_t length);
  virtual bool ReadBlock(void *dest, std::uint32_t size);
  virtual bool ReadRecord(void *dest);
  virtual std::int32_t WriteBytes(const void *source, std::uint32_t length);
  virtual std::int32_t WriteFromStream(std::istream &stream, std::uint32_t length);
  virtual bool WriteBlock(const void *source, std::uint32_t size);
  virtual bool WriteRecord(const void *source);
  virtual bool ReadLine(std::string &line, std::string_view terminator, bool keepTerminator);
  virtual bool WriteLineTerm(std::string_view text, std::string_view terminator);
  virtual bool ReadLineBuf(char *dest, std::uint32_t capacity, bool keepTerminator, std::string_view terminator);
  virtual bool WriteLineTermBuf(const char *text, std::string_view terminator);
  virtual void FlushWriteBuffer();
  virtual void FillReadBuffer();

  std::uint32_t ReadBufferFree() const { return readSize_ - static_cast<std::uint32_t>(readCount_); }
  std::uint32_t WriteBufferFree() const { return writeSize_ - static_cast<std::uint32_t>(writeCount_); }
  // Bytes through the end of the first whole terminator at or after start,
  // or kNone.
  std::int32_t FindInReadBuffer(std::int32_t start, std::string_view terminator) const;

  // Whether the last FillReadBuffer ended because the network had no more
  // just then (rather than for want of room).
  bool ReadDrained() const { return readDrained_; }

  std::uint32_t ReadBufferSize() const { return readSize_; }
  std::uint32_t WriteBufferSize() const { return writeSize_; }
  std::uint32_t RecordSize() const { return recordSize_; }
  void SetReadBufferSize(std::uint32_t size);
  void SetWriteBufferSize(std::uint32_t size);
  void SetRecordSize(std::uint32_t size);
  std::int32_t ReadCount() const { return readCount_; }
  std::int32_t WriteCount() const { return writeCount_; }
  std::string_view ReadData() const { return {readBuf_.data(), static_cast<std::size_t>(readCount_)}; }
  std::string_view WriteData() const { return {writeBuf_.data(), static_cast<std::size_t>(writeCount_)}; }

  // Stream transfers. Sending moves the first chunk into the write buffer
  // and flushes; the rest follows each time bytes leave, and OnFileSent comes
  // when the buffer has emptied after the last chunk. Receiving moves
  // arriving bytes into the stream until size bytes have come, then
  // OnFileReceived. A transfer already running ends without its event.
  void SendStream(std::istream &stream);
  void SendStream(std::unique_ptr<std::istream> stream);
  void ReceiveStream(std::ostream &stream, std::int32_t size);
  void ReceiveStream(std::unique_ptr<std::ostream> stream, std::int32_t size);
  bool Sending() const { return sending_; }
  bool Receiving() const { return receiving_; }

  TBufferedSocketNotifyEvent OnWriteBufferEmpty;
  TBufferedSocketNotifyEvent OnWriteBufferFull;
  TBufferedSocketNotifyEvent OnReadBufferEmpty;
  TBufferedSocketNotifyEvent OnReadBufferFull;
  TBufferedSocketNotifyEvent OnWriteBufferChange;
  TBufferedSocketNotifyEvent OnReadBufferChange;
  TBufferedSocketNotifyEvent OnFileSent;
  TBufferedSocketNotifyEvent OnFileReceived;

 protected:
  void PullUpRead(std::uint32_t count);
  void PullUpWrite(std::uint32_t count);
  void SendFileChunk();
  void ReceiveFileChunk();
  void EndSendFile();
  void EndReceiveFile();

 private:
  void StartSend(std::istream *stream, bool owns);
  void StartReceive(std::ostream *stream, bool owns, std::int32_t size);

  bool closedSinceConnect_ = false;
  bool readDrained_ = false;
  bool ownsSendStream_ = false;
  bool ownsReceiveStream_ = false;
  bool sending_ = false;
  bool receiving_ = false;
  std::vector<char> readBuf_;
  std::vector<char> writeBuf_;
  std::uint32_t readSize_ = 1024;
  std::uint32_t writeSize_ = 1024;
  std::int32_t readCount_ = 0;
  std::int32_t writeCount_ = 0;
  std::uint32_t recordSize_ = 16;
  std::ostream *receiveStream_ = nullptr;
  std::istream *sendStream_ = nullptr;
  std::int64_t sendSize_ = 0;
  std::int64_t sendPosition_ = 0;
  std::int32_t receiveFileSize_ = 0;
  std::int64_t receivePosition_ = 0;
};

}  // namespace tumbler
