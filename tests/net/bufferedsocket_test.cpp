/*
 * Checks the buffered socket's read and write buffers, their size limits, and the events and error
 * texts they raise. TIdleSocket gives an unconnected socket, so exceptions, write limits and size
 * changes can be tested without a peer. The ConnectedBuffered fixture links a buffered client to a
 * plain TRawPeer and feeds it bytes through the real event loop. Tests that expect an error
 * message swap in their own TAppServices error sink and put the old one back. SetUp and TearDown
 * compare the open descriptor count, so a leaked socket fails the test.
 */
#include "net/bufferedsocket.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "net/textclient.h"
#include "netsupport.h"
#include "recorder.h"

namespace tumbler {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TEventLog;
using testing::TRawListener;
using testing::TRawPeer;

// An unconnected buffered socket: the write side and the checks need no peer.
struct TIdleSocket {
  // Setting the class makes Socket() hand back a buffered socket even though nothing is opened,
  // which the cast in S() relies on.
  TIdleSocket() { client.SetSocketClass(ClassOf<TBufferedSocketBase>()); }
  TBufferedSocketBase &S() { return static_cast<TBufferedSocketBase &>(client.Socket()); }
  TBufferedClientBase client;
};

// Returns the text of the EBufferedSocketException that f throws, or "(nothing)" when f throws
// none; other exception types pass through.
std::string Thrown(const std::function<void()> &f) {
  try {
    f();
  } catch (const EBufferedSocketException &e) {
    return e.what();
  }
  return "(nothing)";
}

TEST(BufferedSocket, ExceptionTexts) {
  TIdleSocket idle;
  TBufferedSocketBase &s = idle.S();
  char buf[2048] = {};
  struct Case {
    const char *what;
    std::function<void()> op;
    const char *text;
  } cases[] = {
      {"raw write", [&] { s.Write(buf, 1); }, "Recv or Send cannot be called on a buffered socket."},
      {"raw read", [&] { s.Read(buf, 1); }, "Recv or Send cannot be called on a buffered socket."},
      {"zero buffer", [&] { s.SetReadBufferSize(0); }, "Cannot change buffer size - data will be lost."},
      {"big record", [&] { s.SetRecordSize(2000); }, "Cannot change buffer size - data will be lost."},
      {"write too much", [&] { s.WriteBytes(buf, 1500); }, "Write buffer full, user did not flush"},
      {"block too big", [&] { s.WriteBlock(buf, 1025); }, "Block size is larger than buffer size."},
      {"read block too big", [&] { s.ReadBlock(buf, 2000); }, "Block size is larger than buffer size."},
      {"read block zero", [&] { s.ReadBlock(buf, 0); }, "Cannot read block/record - size is zero."},
  };
  for (const auto &c : cases) EXPECT_EQ(Thrown(c.op), c.text) << c.what;
  // None of the refused calls, including the 1500-byte write, may leave bytes queued.
  EXPECT_EQ(s.WriteCount(), 0);
}

TEST(BufferedSocket, WritesWhatFitsAndLinesWholeOrNotAtAll) {
  TIdleSocket idle;
  TBufferedSocketBase &s = idle.S();
  int fullEvents = 0;
  s.OnWriteBufferFull = [&](TBufferedSocketBase &) { ++fullEvents; };
  std::string data(600, 'd');
  // The test expects a 1024-byte write buffer: 500 bytes fit, then only the 524 still free are
  // taken from the next 600, the full event fires once, and after that nothing more fits.
  EXPECT_EQ(s.WriteBytes(data.data(), 500), 500);
  EXPECT_EQ(s.WriteBytes(data.data(), 600), 524);
  EXPECT_EQ(fullEvents, 1);
  EXPECT_EQ(s.WriteBytes(data.data(), 10), 0);

  TIdleSocket other;
  TBufferedSocketBase &t = other.S();
  // A line goes in whole or not at all: 1020 bytes plus the two-byte terminator make 1022, so
  // "abc\r\n" (5 bytes) is refused entirely, while an empty line's bare terminator fills the last
  // 2 bytes to exactly 1024.
  std::string line(1020, 'x');
  EXPECT_TRUE(t.WriteLineTerm(line, "\r\n"));
  EXPECT_FALSE(t.WriteLineTerm("abc", "\r\n"));
  EXPECT_EQ(t.WriteCount(), 1022);
  EXPECT_TRUE(t.WriteLineTermBuf("", "\r\n"));
  EXPECT_EQ(t.WriteCount(), 1024);
}

TEST(BufferedSocket, RecordSizeAndBufferSizes) {
  TIdleSocket idle;
  TBufferedSocketBase &s = idle.S();
  EXPECT_EQ(s.RecordSize(), 16u);
  s.SetWriteBufferSize(32);
  s.WriteBytes("0123456789", 10);
  // Shrinking to 8 must fail while 10 bytes are queued; growing to 64 afterwards keeps those bytes
  // in order.
  EXPECT_EQ(Thrown([&] { s.SetWriteBufferSize(8); }), "Cannot change buffer size - data will be lost.");
  s.SetWriteBufferSize(64);
  EXPECT_EQ(s.WriteData(), "0123456789");
  s.SetRecordSize(8);
  // A record of exactly the record size, 8 bytes, is accepted and appended after the earlier
  // bytes.
  EXPECT_TRUE(s.WriteRecord("abcdefgh"));
  EXPECT_EQ(s.WriteData(), "0123456789abcdefgh");
}

// A buffered client connected to a plain peer on 127.0.0.1.
class ConnectedBuffered : public ::testing::Test {
 protected:
  // Only addresses are set here; each test opens the connection itself through Connect(), so
  // buffer sizes and handlers can be set first.
  void SetUp() override {
    fds_ = testing::OpenFdCount();
    client_ = std::make_unique<TBufferedClientBase>();
    log_.Watch(*client_);
    client_->SetAddress("127.0.0.1");
    client_->SetPort(listener_.PortText());
  }
  void Connect() {
    // Open starts the connect, and Accept runs the loop until the listener takes it. Settle then
    // lets already-posted events run, so each test starts from a quiet state.
    client_->Open<TBufferedSocketBase>();
    peer_ = listener_.Accept();
    ASSERT_TRUE(RunUntil([&] { return client_->Connected(); }));
    Settle();
  }
  void TearDown() override {
    // The client goes before the peer; SettledFdCount waits up to two seconds for resolver threads
    // to release their descriptors before comparing.
    client_.reset();
    peer_.Close();
    EXPECT_EQ(testing::SettledFdCount(fds_), fds_);
  }
  TBufferedSocketBase &S() { return static_cast<TBufferedSocketBase &>(client_->Socket()); }
  // Sends and waits until the client has taken the bytes off the network.
  void Feed(const std::string &bytes) {
    peer_.Send(bytes);
    // Also stops on disconnect, so a closed connection ends the wait instead of the guard.
    RunUntil([&] { return !client_->Connected() || S().BytesAvailable() == 0; });
    Settle();
  }

  TRawListener listener_;
  TRawPeer peer_;
  std::unique_ptr<TBufferedClientBase> client_;
  TEventLog log_;
  int fds_ = 0;
};

TEST_F(ConnectedBuffered, AFullReadBufferThatNobodyEmptiesIsReported) {
  client_->ReadBufferSize = 8;
  client_->RecordSize = 4;
  std::vector<std::string> notes;
  client_->OnReadBufferChange = [&](TBufferedSocketBase &) { notes.push_back("change"); };
  client_->OnReadBufferFull = [&](TBufferedSocketBase &) { notes.push_back("full"); };
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  Connect();
  // Eight bytes fill the 8-byte read buffer: the test expects a change event, then a full event,
  // and one error message through the sink.
  Feed("12345678");
  // The sink lambda refers to the local errors vector, so the old sink must be back before that
  // vector goes out of scope.
  TAppServices::SetErrorSink(old);
  EXPECT_EQ(notes, (std::vector<std::string>{"change", "full"}));
  EXPECT_EQ(errors, (std::vector<std::string>{"Read buffer full, user did not flush"}));
  EXPECT_EQ(S().ReadData(), "12345678");

  char block[10] = {};
  // A block of the buffer's whole size empties it, leaving a count of 0.
  EXPECT_TRUE(S().ReadBlock(block, 8));
  EXPECT_EQ(std::string(block, 8), "12345678");
  EXPECT_EQ(S().ReadCount(), 0);
}

TEST_F(ConnectedBuffered, AFullBufferWaitsQuietlyAndReadingResumesWhenEmptied) {
  client_->ReadBufferSize = 8;
  client_->RecordSize = 4;
  int reads = 0;
  client_->OnRead = [&](TSockCtrl &, TSocketBase &) { ++reads; };
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  Connect();
  // Sixteen bytes meet an 8-byte buffer: only the first 8 are taken, and the rest waits on the
  // network until the buffer is emptied.
  peer_.Send("0123456789abcdef");
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
  Settle();
  // No notification storm while the buffer stays full.
  EXPECT_LE(reads, 2);
  // At most two OnRead calls are allowed while the buffer stays full.
  char block[8];
  ASSERT_TRUE(S().ReadBlock(block, 8));
  EXPECT_EQ(std::string(block, 8), "01234567");
  // Once the block is read out, reading resumes and the remaining 8 bytes arrive.
  ASSERT_TRUE(RunUntil([&] { return S().ReadCount() == 8; }));
  EXPECT_EQ(S().ReadData(), "89abcdef");
  TAppServices::SetErrorSink(old);
}

TEST_F(ConnectedBuffered, CloseGoesThroughWhenTheReaderCannotTakeMore) {
  client_->ReadBufferSize = 8;
  client_->RecordSize = 4;
  // An OnRead that reads nothing keeps the buffer full; the close must still go through, leaving
  // an invalid handle and "closed" as the last event.
  client_->OnRead = [](TSockCtrl &, TSocketBase &) {};
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  Connect();
  peer_.Send("0123456789abcdef");
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
  TAppServices::SetErrorSink(old);
  client_->Close();
  EXPECT_EQ(S().Handle, INVALID_SOCKET);
  EXPECT_EQ(log_.events.back(), "closed");
}

TEST_F(ConnectedBuffered, BlocksAndLinesComeOutOfTheReadBuffer) {
  Connect();
  // Seven bytes ending in a lone "\r" hold no full terminator, so no line comes out, and a 10-byte
  // block is refused without consuming anything, as the count of 7 shows.
  Feed("abcdef\r");
  std::string line;
  EXPECT_FALSE(S().ReadLine(line, "\r\n", false));
  char block[16] = {};
  EXPECT_FALSE(S().ReadBlock(block, 10));
  EXPECT_EQ(S().ReadCount(), 7);
  Feed("\nrest");
  // The buffer is now "abcdef\r\nrest"; the terminator starts at offset 6, and the search returns
  // 8, the offset just past it, while a search from 8 finds none.
  EXPECT_EQ(S().FindInReadBuffer(0, "\r\n"), 8);
  EXPECT_EQ(S().FindInReadBuffer(8, "\r\n"), TBufferedSocketBase::kNone);
  EXPECT_TRUE(S().ReadBlock(block, 2));
  EXPECT_EQ(std::string(block, 2), "ab");
  char small[5];
  // After "ab" is taken, the line "cdef\r\n" does not fit in 5 bytes, so nothing is read; with 16
  // bytes and true it comes out with its terminator and a closing zero, as EXPECT_STREQ needs.
  EXPECT_FALSE(S().ReadLineBuf(small, sizeof small, false, "\r\n"));
  char big[16];
  EXPECT_TRUE(S().ReadLineBuf(big, sizeof big, true, "\r\n"));
  EXPECT_STREQ(big, "cdef\r\n");
  int empties = 0;
  S().OnReadBufferEmpty = [&](TBufferedSocketBase &) { ++empties; };
  // Only "rest" is left, so asking for 16 returns 4, and emptying the buffer fires the empty event
  // once.
  EXPECT_EQ(S().ReadBytes(block, 16), 4);
  EXPECT_EQ(empties, 1);
}

TEST_F(ConnectedBuffered, UnsentBytesWaitForTheNextConnect) {
  int empties = 0;
  client_->OnWriteBufferEmpty = [&](TBufferedSocketBase &) { ++empties; };
  // Creating the socket before connecting lets bytes be queued; the flush without a connection
  // keeps all 6, and they go out once Connect() completes, firing the write-empty event once.
  client_->SetSocketClass(ClassOf<TBufferedSocketBase>());
  S().WriteBytes("queued", 6);
  S().FlushWriteBuffer();
  EXPECT_EQ(S().WriteCount(), 6);
  Connect();
  EXPECT_EQ(peer_.Receive(6), "queued");
  EXPECT_EQ(S().WriteCount(), 0);
  EXPECT_EQ(empties, 1);
}

TEST_F(ConnectedBuffered, AResetByThePeerIsAnOrderlyClose) {
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  Connect();
  // The peer closes with RST right after sending; the test expects no error message and the same
  // disconnected, OnDisconnect, closed ending as a normal close.
  peer_.Send("abc");
  peer_.Reset();
  ASSERT_TRUE(RunUntil([&] { return log_.Has("closed"); }));
  TAppServices::SetErrorSink(old);
  EXPECT_TRUE(errors.empty());
  std::vector<std::string> tail(log_.events.end() - 3, log_.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"disconnected", "OnDisconnect", "closed"}));
}

TEST_F(ConnectedBuffered, StreamsGoOutAndComeIn) {
  bool sent = false;
  bool received = false;
  client_->OnFileSent = [&](TBufferedSocketBase &) { sent = true; };
  client_->OnFileReceived = [&](TBufferedSocketBase &) { received = true; };
  Connect();
  // 5000 bytes cycling through a to z, several times the 1024-byte write buffer seen above.
  std::string out(5000, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>('a' + i % 26);
  // SendStream takes ownership of the stream; the peer must get every byte, OnFileSent must fire,
  // and Sending() must then be false.
  S().SendStream(std::make_unique<std::istringstream>(out));
  EXPECT_EQ(peer_.Receive(out.size()), out);
  ASSERT_TRUE(RunUntil([&] { return sent; }));
  EXPECT_FALSE(S().Sending());

  std::ostringstream in;
  // Of the 3004 bytes sent, exactly the 3000 asked for go to the stream, and the 4-byte "tail"
  // stays in the read buffer.
  S().ReceiveStream(in, 3000);
  std::string back = out.substr(0, 3000) + "tail";
  peer_.Send(back);
  ASSERT_TRUE(RunUntil([&] { return received; }));
  EXPECT_EQ(in.str(), out.substr(0, 3000));
  RunUntil([&] { return S().ReadCount() == 4; });
  EXPECT_EQ(S().ReadData(), "tail");
}

}  // namespace
}  // namespace tumbler
