/*
 * Tests TTextClient's line socket over loopback against a raw peer. The fixture configures it as
 * the IRC session does: CRLF lines, 1024-byte read and write buffers, a 16-byte record size, line
 * events and auto-flush. Received lines go into lines_ as text plus a complete flag. Feed sends
 * bytes and waits until the client has drained them, so each element of a case becomes one network
 * read. TearDown destroys the client before closing the peer, then checks that no descriptors are
 * left open. The tests cover line cutting, writes, the line options, overlong lines, closes,
 * reopening and settings.
 */
#include "net/textclient.h"

#include <gtest/gtest.h>

#include "net/sockerror.h"
#include "netsupport.h"
#include "recorder.h"

namespace tumbler {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TEventLog;
using testing::TRawListener;
using testing::TRawPeer;

// complete is false for a piece cut off at the end of a full buffer, whose line goes on in the
// next piece.
struct TLine {
  std::string text;
  bool complete;
  bool operator==(const TLine &) const = default;
};

// Lets gtest print a TLine readably when a comparison fails.
std::ostream &operator<<(std::ostream &os, const TLine &l) {
  return os << "{\"" << l.text << "\", " << (l.complete ? "complete" : "partial") << "}";
}

// A text client set up as the IRC session sets it up, talking to a plain
// peer on 127.0.0.1, with its seconds ticked by hand.
class TextClient : public ::testing::Test {
 protected:
  // LinesBeforeAnEndOrACloseFromTheHandler calls this again for each case, so it must build the
  // client, settings and descriptor baseline from scratch each time.
  void SetUp() override {
    fds_ = testing::OpenFdCount();
    tc_ = std::make_unique<TTextClient>(&countdown_);
    TTextClient &tc = *tc_;
    log_.Watch(tc);
    tc.SetAddress("127.0.0.1");
    tc.SetPort(listener_.PortText());
    tc.SetProtocol("tcp");
    tc.SetTimeOut(10);
    tc.ReadBufferSize = 1024;
    tc.WriteBufferSize = 1024;
    tc.RecordSize = 16;
    tc.LineType = lstCRLF;
    tc.LineOptions = {lsoAddLineChars, lsoAutoFlushAfterWrite, lsoLineReceivedEvents};
    tc.OnLineReceived = [this](TLineSocketBase &, const std::string &line, bool complete) {
      lines_.push_back({line, complete});
    };
  }
  void TearDown() override {
    tc_.reset();
    peer_.Close();
    EXPECT_EQ(testing::SettledFdCount(fds_), fds_);
  }
  // Settles after connecting so all the connect events are logged before the test goes on.
  void Connect() {
    tc_->Open<TLineSocket>();
    peer_ = listener_.Accept();
    ASSERT_TRUE(RunUntil([&] { return tc_->Connected(); }));
    Settle();
  }
  // One network read per call: waits until the client has taken it all.
  void Feed(const std::string &bytes) {
    peer_.Send(bytes);
    // Also stops waiting once the client has disconnected, since a closed socket will never drain.
    RunUntil([&] { return !tc_->Connected() || tc_->LineSocket().BytesAvailable() == 0; });
    Settle();
  }

  TCountdown countdown_{true};
  TRawListener listener_;
  TRawPeer peer_;
  std::unique_ptr<TTextClient> tc_;
  TEventLog log_;
  std::vector<TLine> lines_;
  int fds_ = 0;
};

// Only CR followed by LF ends a line, even when the two arrive in separate reads. In "text\r\r\n"
// the first CR stays in the text, and a lone LF or CR stays inside the line. Bytes with no
// terminator produce no line.
TEST_F(TextClient, CutsTheStreamIntoLines) {
  struct Case {
    const char *what;
    std::vector<std::string> reads;
    std::vector<TLine> lines;
  } cases[] = {
      {"split over two reads", {"PING :ser", "ver\r\n"}, {{"PING :server", true}}},
      {"terminator split", {"NOTICE x\r", "\n"}, {{"NOTICE x", true}}},
      {"two in one read", {"one\r\ntwo\r\n"}, {{"one", true}, {"two", true}}},
      {"a long line, then a shorter one",
       {"PRIVMSG #c :the first line is the longer\r\nNOTICE n :short\r\n"},
       {{"PRIVMSG #c :the first line is the longer", true}, {"NOTICE n :short", true}}},
      {"empty line", {"\r\n\r\n"}, {{"", true}, {"", true}}},
      {"CR CR LF", {"text\r\r\n"}, {{"text\r", true}}},
      {"lone LF and CR stay", {"a\nb\rc\r\n"}, {{"a\nb\rc", true}}},
      {"nothing until the end", {"partial"}, {}},
  };
  Connect();
  for (const auto &c : cases) {
    lines_.clear();
    for (const auto &r : c.reads) Feed(r);
    EXPECT_EQ(lines_, c.lines) << c.what;
    // Whatever a case leaves behind is ended before the next one.
    if (c.lines.empty()) Feed("\r\n");
  }
}

// WriteLine appends CRLF and flushes. 1023 characters plus CRLF make 1025 bytes, more than the
// 1024-byte buffer, so the line is refused whole and nothing is queued. 1022 plus CRLF fills the
// buffer exactly and is sent.
TEST_F(TextClient, WriteLineSendsTheWholeLineAtOnceOrNothing) {
  Connect();
  EXPECT_TRUE(tc_->LineSocket().WriteLine("NICK Tumbler"));
  EXPECT_EQ(peer_.Receive(14), "NICK Tumbler\r\n");
  std::string tooLong(1023, 'x');
  EXPECT_FALSE(tc_->LineSocket().WriteLine(tooLong));
  EXPECT_EQ(tc_->LineSocket().WriteCount(), 0);
  EXPECT_TRUE(tc_->LineSocket().WriteLine(std::string(1022, 'y')));
  EXPECT_EQ(peer_.Receive(1024), std::string(1022, 'y') + "\r\n");
}

// Without lsoAddLineChars, exactly the three bytes of text are sent.
TEST_F(TextClient, WithoutAddedLineCharsTheTextGoesAlone) {
  tc_->LineOptions.Exclude(lsoAddLineChars);
  Connect();
  EXPECT_TRUE(tc_->LineSocket().WriteLine("raw"));
  EXPECT_EQ(peer_.Receive(3), "raw");
}

// With lsoReturnLineChars, the CRLF stays on the delivered line.
TEST_F(TextClient, ReturnLineCharsKeepsTheTerminator) {
  tc_->LineOptions.Include(lsoReturnLineChars);
  Connect();
  Feed("kept\r\n");
  EXPECT_EQ(lines_, (std::vector<TLine>{{"kept\r\n", true}}));
}

// Without line events, the bytes stay in the read buffer for ReadData.
TEST_F(TextClient, WithoutLineEventsTheBytesStayForTheOwner) {
  tc_->LineOptions.Exclude(lsoLineReceivedEvents);
  Connect();
  Feed("one\r\ntwo\r\n");
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(tc_->LineSocket().ReadData(), "one\r\ntwo\r\n");
}

// 1024 'a's fill the buffer and are delivered as an incomplete piece. The 476 'b's then finish
// that line, and reading goes on. In the second case, 1023 'c's plus CR also fill the buffer, but
// the CR is held until its LF arrives, so an empty complete line follows the piece.
TEST_F(TextClient, ALineLongerThanTheBufferArrivesInPiecesAndReadingGoesOn) {
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  Connect();
  std::string head(1024, 'a');
  std::string rest(476, 'b');
  peer_.Send(head + rest + "\r\nnext\r\n");
  ASSERT_TRUE(RunUntil([&] { return lines_.size() >= 3; }));
  EXPECT_EQ(lines_, (std::vector<TLine>{{head, false}, {rest, true}, {"next", true}}));
  // A CR at the very end of a full buffer waits for its LF.
  lines_.clear();
  peer_.Send(std::string(1023, 'c') + "\r\nafter\r\n");
  ASSERT_TRUE(RunUntil([&] { return lines_.size() >= 3; }));
  EXPECT_EQ(lines_, (std::vector<TLine>{{std::string(1023, 'c'), false}, {"", true}, {"after", true}}));
  // The old sink is put back before checking, so later errors are not collected here.
  TAppServices::SetErrorSink(old);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(tc_->Connected());
}

// Without line events, nothing empties the buffer. 1100 bytes overflow the 1024-byte buffer, the
// error is reported, and exactly 1024 bytes are kept.
TEST_F(TextClient, WithoutLineEventsAFullBufferIsStillAnError) {
  std::vector<std::string> errors;
  auto old = TAppServices::SetErrorSink([&](std::string_view m) { errors.emplace_back(m); });
  tc_->LineOptions.Exclude(lsoLineReceivedEvents);
  Connect();
  peer_.Send(std::string(1100, 'z'));
  RunUntil([&] { return !errors.empty(); });
  TAppServices::SetErrorSink(old);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "Read buffer full, user did not flush");
  EXPECT_EQ(tc_->LineSocket().ReadCount(), 1024);
}

TEST_F(TextClient, ConnectsAndHearsThePeerClose) {
  Connect();
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "connected", "OnConnect"}));
  peer_.Send("bye\r\n");
  peer_.Close();
  ASSERT_TRUE(RunUntil([&] { return log_.Has("closed"); }));
  EXPECT_EQ(lines_, (std::vector<TLine>{{"bye", true}}));
  // begin() + 4 skips the four connect events logged by Connect.
  std::vector<std::string> tail(log_.events.begin() + 4, log_.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"disconnected", "OnDisconnect", "closed"}));
  EXPECT_FALSE(tc_->Connected());
}

// The notifier's read takes the bytes ahead of the buffer: whatever the
// buffer's room, every line that came before the end is delivered, in
// order, before the one disconnect; and a handler may close the connection
// from a line (then only what the buffer already held follows).
TEST_F(TextClient, LinesBeforeAnEndOrACloseFromTheHandler) {
  // buffer becomes ReadBufferSize. closeOnFirst installs a handler that closes the client from
  // inside the first line it receives.
  struct Case {
    const char *what;
    std::uint32_t buffer;
    bool closeOnFirst;
    std::vector<TLine> lines;
    std::vector<std::string> tail;
  } cases[] = {
      {"roomy buffer",
       1024,
       false,
       {{"one", true}, {"two", true}, {"three", true}},
       {"disconnected", "OnDisconnect", "closed"}},
      {"buffer smaller than what came",
       8,
       false,
       {{"one", true}, {"two", true}, {"three", true}},
       {"disconnected", "OnDisconnect", "closed"}},
      {"handler closes, roomy buffer",
       1024,
       true,
       {{"one", true}, {"two", true}, {"three", true}},
       {"closed"}},
      {"handler closes, small buffer", 8, true, {{"one", true}}, {"closed"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    log_.events.clear();
    lines_.clear();
    // Each case rebuilds the fixture, and the reset and close at the end of the loop do what
    // TearDown does, since TearDown runs only once.
    SetUp();
    tc_->ReadBufferSize = c.buffer;
    // The record size is kept no larger than the read buffer.
    tc_->RecordSize = std::min<std::uint32_t>(c.buffer, 16);
    if (c.closeOnFirst) {
      tc_->OnLineReceived = [this](TLineSocketBase &, const std::string &line, bool complete) {
        lines_.push_back({line, complete});
        tc_->Close();
      };
    }
    Connect();
    log_.events.clear();
    peer_.Send("one\r\ntwo\r\nthree\r\n");
    // When the handler closes the client, the peer stays open. The tail is then just "closed",
    // with no disconnect reported.
    if (!c.closeOnFirst) peer_.Close();
    ASSERT_TRUE(RunUntil([&] { return log_.Has("closed"); }));
    Settle();
    EXPECT_EQ(lines_, c.lines);
    EXPECT_EQ(log_.events, c.tail);
    EXPECT_FALSE(tc_->Connected());
    tc_.reset();
    peer_.Close();
  }
}

TEST_F(TextClient, ReopensAfterATimeOutAndClose) {
  tc_->Open<TLineSocket>();
  // No loop runs between the ticks, so the ten-second timeout fires before the connect can be
  // heard.
  for (int i = 0; i < 10; ++i) countdown_.Tick();
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "timedout", "OnTimeOut"}));
  tc_->Close();
  // The half-made connection the listener kept is not ours any more.
  TRawPeer stale = listener_.Accept();
  log_.events.clear();
  Connect();
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "connected", "OnConnect"}));
  EXPECT_TRUE(tc_->LineSocket().WriteLine("again"));
  EXPECT_EQ(peer_.Receive(7), "again\r\n");
}

// Whatever the old server left half read, and whatever was still meant for
// it, must not reach the next one.
TEST_F(TextClient, ANewConnectionStartsWithBothBuffersEmpty) {
  // Ends with an unfinished line and queues a write while the socket is closed. The reopened
  // socket must start with both counts at 0, so the old half line never joins the new one and the
  // peer receives only "NICK Bot".
  Connect();
  Feed(":old.test PRIVMSG #c :hal");
  EXPECT_TRUE(lines_.empty());
  tc_->Close();
  EXPECT_TRUE(tc_->LineSocket().WriteLine("PRIVMSG #c :meant for the old server"));
  peer_.Close();
  Connect();
  EXPECT_EQ(tc_->LineSocket().ReadCount(), 0);
  EXPECT_EQ(tc_->LineSocket().WriteCount(), 0);
  Feed(":new.test 001 Bot :Welcome\r\n");
  EXPECT_EQ(lines_, (std::vector<TLine>{{":new.test 001 Bot :Welcome", true}}));
  EXPECT_TRUE(tc_->LineSocket().WriteLine("NICK Bot"));
  EXPECT_EQ(peer_.Receive(10), "NICK Bot\r\n");
}

// A refusal is reported through OnConnect. It leaves the client disconnected with no timeout still
// counting.
TEST_F(TextClient, ARefusedConnectIsReportedThroughOnConnect) {
  tc_->SetPort(std::to_string(testing::RefusingPort()));
  tc_->Open<TLineSocket>();
  ASSERT_TRUE(RunUntil([&] { return log_.events.size() >= 3; }));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "OnConnect:10061"}));
  EXPECT_FALSE(tc_->Connected());
  EXPECT_FALSE(tc_->Counting());
}

// A host name is stored as HostName. NumericAddress stays empty until Open resolves it.
TEST_F(TextClient, AHostNameIsResolvedFirst) {
  tc_->SetAddress("localhost");
  EXPECT_EQ(tc_->HostName, "localhost");
  EXPECT_EQ(tc_->NumericAddress, "");
  Connect();
  EXPECT_EQ(tc_->NumericAddress, "127.0.0.1");
}

// Changing ReadBufferSize after connecting leaves the live socket's sizes and line type as they
// were when it was made.
TEST_F(TextClient, SettingsReachOnlySocketsMadeAfterThem) {
  Connect();
  tc_->ReadBufferSize = 64;
  EXPECT_EQ(tc_->LineSocket().ReadBufferSize(), 1024u);
  EXPECT_EQ(tc_->LineSocket().RecordSize(), 16u);
  EXPECT_EQ(tc_->LineSocket().LineType, lstCRLF);
}

// A numeric port sets PortNumber and, where the services database knows it, ServiceName. "-1"
// keeps its text as ServiceName with PortNumber 0. A protocol number is looked up to a name,
// returned here as "UDP", and an unknown number gets an empty name. An unknown name gets -1 and
// keeps its text.
TEST(TextClientProperties, PortAndProtocolAreResolved) {
  TTextClient tc;
  tc.SetPort("6667");
  EXPECT_EQ(tc.PortNumber, 6667);
  if (testing::KnowsIrcdService()) {
    EXPECT_EQ(tc.ServiceName, "ircd");
    tc.SetPort("ircd");
    EXPECT_EQ(tc.PortNumber, 6667);
  }
  tc.SetPort("-1");
  EXPECT_EQ(tc.ServiceName, "-1");
  EXPECT_EQ(tc.PortNumber, 0);
  struct Case {
    const char *protocol;
    std::int32_t number;
    const char *name;
  } cases[] = {{"udp", 17, "udp"}, {"17", 17, "UDP"}, {"99", 99, ""}, {"xyz", -1, "xyz"}, {"tcp", 6, "tcp"}};
  for (const auto &c : cases) {
    tc.SetProtocol(c.protocol);
    EXPECT_EQ(tc.ProtocolNumber, c.number) << c.protocol;
    EXPECT_EQ(tc.ProtocolName, c.name) << c.protocol;
  }
  try {
    tc.SetAddress("");
    tc.Open<TLineSocket>();
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "No address specified");
  }
}

}  // namespace
}  // namespace tumbler
