/*
 * Tests the TLS line socket end to end: a TTextClient opens a TTlsLineSocket to a loopback
 * listener, and a hand-driven TTlsPeer accepts the TCP connection and plays the server side of the
 * handshake and of the data. The fixture makes the test certificates once per suite in a temporary
 * directory, records socket events and delivered lines, and checks at teardown that the count of
 * open descriptors is back where it started. Progress comes from running the event loop until a
 * condition holds, while the connect time-out moves only through manual Tick calls on the
 * fixture's countdown. Cases cover SNI and certificate checks, error text for failed handshakes,
 * time-outs under stalled or trickling input, unreadable files, client certificates, long lines
 * and a drop inside a record.
 */
#include "net/tlssocket.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "net/textclient.h"
#include "netsupport.h"
#include "recorder.h"
#include "support/testcerts.h"
#include "tlspeer.h"

namespace tumbler {
namespace {

using testing::RunUntil;
using testing::Settle;
using testing::TRawListener;
using testing::TTlsPeer;

// One delivered line as recorded: the text plus whether its terminator had arrived, so the pieces
// of an overlong line compare as partial entries; defaulted equality lets whole vectors be
// compared in one EXPECT_EQ.
struct TLine {
  std::string text;
  bool complete;
  bool operator==(const TLine &) const = default;
};

// Used by gtest when a comparison fails; it prints at most 40 characters of text but the full
// length, so a 40000-byte line shows as a prefix and its size.
std::ostream &operator<<(std::ostream &os, const TLine &l) {
  return os << "{\"" << l.text.substr(0, 40) << "\"(" << l.text.size() << "), " << (l.complete ? "complete" : "partial")
            << "}";
}

// A text client on a TLS line socket, set up as the session sets it up,
// against a TLS peer on 127.0.0.1 run by the test; seconds ticked by hand.
class TlsSocket : public ::testing::Test {
 protected:
  // The certificates come from the openssl command, so they are made once per suite; the static
  // pointers live across all tests and are freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    certs_ = new testing::TTestCerts(dir_->path().toStdString());
  }
  // The certificate set goes before its directory, whose destruction removes the generated files.
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }

  // Ok is checked per test so each test fails with the reason rather than on missing files; the
  // descriptor count is taken before anything is created here.
  void SetUp() override {
    ASSERT_TRUE(certs_->Ok()) << "the openssl command could not make the test certificates";
    fds_ = testing::OpenFdCount();
    tc_ = std::make_unique<TTextClient>(&countdown_);
    log_.Watch(*tc_);
    tc_->SetAddress("127.0.0.1");
    tc_->SetPort(listener_.PortText());
    // The time-out tests count against this limit: nine Ticks bring no OnTimeOut, the tenth does.
    tc_->SetTimeOut(10);
    // Every delivered line, complete or partial, is appended in arrival order; tests compare the
    // whole vector.
    tc_->OnLineReceived = [this](TLineSocketBase &, const std::string &line, bool complete) {
      lines_.push_back({line, complete});
    };
    // These defaults give a good connect: the name sent as SNI and checked against the certificate
    // is localhost, trusted through the test CA; tests change options_ before Open.
    options_.peerName = "localhost";
    options_.caFile = certs_->Path("ca.pem");
  }
  // Client and peer are destroyed first so both ends of the connection are closed before the
  // descriptor count is compared.
  void TearDown() override {
    tc_.reset();
    peer_.reset();
    EXPECT_EQ(testing::SettledFdCount(fds_), fds_);
  }

  // Starts the connect; the peer takes the TCP connection with the given certificate.
  void Open(const std::string &certName = "server") {
    // Tls() casts the client's socket to TTlsLineSocket, so the socket class is set first and the
    // options copied in before Open starts the connect.
    tc_->SetSocketClass(ClassOf<TTlsLineSocket>());
    Tls().Tls = options_;
    tc_->Open<TTlsLineSocket>();
    // The peer is made only after Open, since Accept takes the connection the client has just
    // begun; certName "expired" picks expired.pem and expired.key.
    peer_ = std::make_unique<TTlsPeer>(listener_.Accept(), certs_->Path(certName + ".pem"),
                                       certs_->Path(certName + ".key"));
  }
  // A full good connect: the peer's handshake, then the loop until the client reports Connected,
  // then Settle so the test's own events are not mixed with leftovers of the connect.
  void Connect() {
    Open();
    ASSERT_TRUE(peer_->Handshake());
    ASSERT_TRUE(RunUntil([&] { return tc_->Connected(); }));
    Settle();
  }
  TTlsLineSocket &Tls() { return static_cast<TTlsLineSocket &>(tc_->Socket()); }
  // Either form of the event counts as a reported connect, so failing cases can wait on one
  // condition.
  bool ConnectReported() const { return log_.Has("OnConnect") || log_.Has("OnConnect:10053"); }

  static QTemporaryDir *dir_;
  static testing::TTestCerts *certs_;
  TCountdown countdown_{true};
  TRawListener listener_;
  std::unique_ptr<TTlsPeer> peer_;
  std::unique_ptr<TTextClient> tc_;
  TTlsOptions options_;
  testing::TEventLog log_;
  std::vector<TLine> lines_;
  int fds_ = 0;
};

QTemporaryDir *TlsSocket::dir_ = nullptr;
testing::TTestCerts *TlsSocket::certs_ = nullptr;

TEST_F(TlsSocket, LinesPassBothWaysThroughTheSession) {
  Connect();
  EXPECT_EQ(peer_->Sni(), "localhost");
  EXPECT_TRUE(log_.Has("OnConnect"));
  EXPECT_TRUE(tc_->LineSocket().WriteLine("NICK Tumbler"));
  // Receive waits for exactly the 14 bytes of the line plus the CRLF that WriteLine adds.
  EXPECT_EQ(peer_->Receive(14), "NICK Tumbler\r\n");
  // Each Send is its own SSL_write, so "PING :xyz" is split across two records; the socket must
  // hold "PING :x" and report one complete line once "yz\r\n" arrives.
  peer_->Send(":irc.test 001 Tumbler :Welcome\r\nPING :x");
  peer_->Send("yz\r\n");
  ASSERT_TRUE(RunUntil([&] { return lines_.size() >= 2; }));
  EXPECT_EQ(lines_, (std::vector<TLine>{{":irc.test 001 Tumbler :Welcome", true}, {"PING :xyz", true}}));
}

TEST_F(TlsSocket, ConnectIsReportedOnlyAfterTheHandshake) {
  Open();
  // TCP is up, the handshake has not run: the owner hears nothing yet.
  Settle();
  EXPECT_FALSE(tc_->Connected());
  EXPECT_FALSE(ConnectReported());
  ASSERT_TRUE(peer_->Handshake());
  ASSERT_TRUE(RunUntil([&] { return tc_->Connected(); }));
  EXPECT_TRUE(log_.Has("OnConnect"));
}

TEST_F(TlsSocket, AFailedCheckIsAFailedConnectThatSaysWhy) {
  // Each row changes one thing from the good first row; the last shows that with verify off
  // neither trust nor name is checked, as an untrusted certificate for another host still
  // connects.
  struct Case {
    const char *what;
    std::string caFile, peerName, cert;
    bool verify;
    std::string error;  // empty: connects
  } cases[] = {
      {"test CA, right name", certs_->Path("ca.pem"), "localhost", "server", true, ""},
      {"test CA, address", certs_->Path("ca.pem"), "127.0.0.1", "server", true, ""},
      {"system CAs only", "", "localhost", "server", true,
       "TLS handshake with localhost failed: certificate not trusted (unable to get local issuer certificate)"},
      {"self-signed", certs_->Path("ca.pem"), "localhost", "selfsigned", true,
       "TLS handshake with localhost failed: certificate not trusted (self-signed certificate)"},
      {"expired", certs_->Path("ca.pem"), "localhost", "expired", true,
       "TLS handshake with localhost failed: certificate has expired"},
      {"another host's certificate", certs_->Path("ca.pem"), "localhost", "other", true,
       "TLS handshake with localhost failed: host name mismatch (the certificate is not for localhost)"},
      {"another address", certs_->Path("ca.pem"), "127.0.0.2", "server", true,
       "TLS handshake with 127.0.0.2 failed: host name mismatch (the certificate is not for 127.0.0.2)"},
      {"verification off", "", "localhost", "other", false, ""},
  };
  // Every case reuses the fixture: the log is cleared so ConnectReported sees only this case, and
  // client and peer are closed and settled at the end so the next Open starts fresh.
  for (const Case &c : cases) {
    log_.events.clear();
    options_.caFile = c.caFile;
    options_.peerName = c.peerName;
    options_.verify = c.verify;
    Open(c.cert);
    // The peer's result is ignored, since its handshake fails whenever the client rejects; the
    // outcome is judged on the client side.
    peer_->Handshake();
    ASSERT_TRUE(RunUntil([&] { return ConnectReported(); })) << c.what;
    EXPECT_EQ(tc_->Connected(), c.error.empty()) << c.what;
    // TlsError is empty after a good connect, which is why an empty expected error means success.
    EXPECT_EQ(Tls().TlsError(), c.error) << c.what;
    // The error as the connect was told; after a good one the server's
    // session tickets may already have been read, to a would-block.
    EXPECT_TRUE(
        log_.Has(c.error.empty() ? "OnConnect" : "OnConnect:" + std::to_string(WSAECONNABORTED)))
        << c.what;
    if (!c.error.empty()) {
      EXPECT_EQ(Tls().LastError, WSAECONNABORTED) << c.what;
    }
    tc_->Close();
    peer_.reset();
    Settle();
  }
}

TEST_F(TlsSocket, AServerClosingOrNotSpeakingTlsFailsTheConnect) {
  struct Case {
    const char *what;
    std::function<void(testing::TRawPeer &)> server;
    std::string error;
  } cases[] = {
      {"closes at once", [](testing::TRawPeer &p) { p.Close(); },
       "TLS handshake with localhost failed: the server closed the connection"},
      {"resets", [](testing::TRawPeer &p) { p.Reset(); },
       "TLS handshake with localhost failed: the server closed the connection"},
      {"speaks plain IRC", [](testing::TRawPeer &p) { p.Send(":irc.test NOTICE * :*** Looking up your hostname\r\n"); },
       "TLS handshake with localhost failed: wrong version number"},
  };
  for (const Case &c : cases) {
    log_.events.clear();
    Open();
    // Let the client hello arrive first, as a real server would.
    std::string hello;
    // Drain appends whatever has arrived; waiting for any byte makes the server's action come
    // after the client hello.
    RunUntil([&] {
      peer_->Raw().Drain(hello);
      return !hello.empty();
    });
    c.server(peer_->Raw());
    ASSERT_TRUE(RunUntil([&] { return ConnectReported(); })) << c.what;
    EXPECT_FALSE(tc_->Connected()) << c.what;
    EXPECT_EQ(Tls().TlsError(), c.error) << c.what;
    // The connection never completed, so each failure is reported only as a failed connect, never
    // as OnDisconnect.
    EXPECT_FALSE(log_.Has("OnDisconnect")) << c.what;
    tc_->Close();
    peer_.reset();
    Settle();
  }
}

TEST_F(TlsSocket, AStalledHandshakeTimesOutInsideTheConnectTimeOut) {
  Open();
  Settle();
  ASSERT_FALSE(ConnectReported());
  // Five of the ten seconds pass with the handshake silent.
  for (int second = 0; second < 5; ++second) countdown_.Tick();
  // A few bytes that are no whole record: notifications, no progress, no extra time.
  peer_->Raw().Send(std::string("\x16\x03\x03\x00", 4));
  Settle();
  // Four more ticks make nine in all, one short of the limit.
  for (int second = 5; second < 9; ++second) countdown_.Tick();
  EXPECT_FALSE(log_.Has("OnTimeOut"));
  countdown_.Tick();
  EXPECT_TRUE(log_.Has("OnTimeOut"));
  // The time-out ends the attempt without any connect being reported, good or failed.
  EXPECT_FALSE(ConnectReported());
}

// A record header announcing 16 KiB, then a byte at a time: every byte is
// a notification, none completes the handshake. The one-second timer keeps
// the phase it began with at the connect, so the limit still holds.
TEST_F(TlsSocket, ATricklingHandshakeStillEndsAtTheConnectTimeOut) {
  Open();
  Settle();
  ASSERT_FALSE(ConnectReported());
  // The countdown runs from the start of the connect; Starts is recorded so any restart during the
  // trickle shows up.
  ASSERT_TRUE(countdown_.Running());
  const int starts = countdown_.Starts();
  peer_->Raw().Send(std::string("\x16\x03\x03\x40\x00", 5));
  Settle();
  // Nineteen bytes with a Tick after every second one, at half 1, 3 … 17: nine ticks, so the tenth
  // below must end it.
  for (int half = 0; half < 19; ++half) {
    peer_->Raw().Send(std::string(1, 'x'));
    Settle();
    ASSERT_FALSE(ConnectReported());
    if (half % 2 == 1) countdown_.Tick();
  }
  EXPECT_EQ(countdown_.Starts(), starts) << "the second began afresh at a notification";
  EXPECT_FALSE(log_.Has("OnTimeOut"));
  countdown_.Tick();
  EXPECT_TRUE(log_.Has("OnTimeOut"));
  EXPECT_FALSE(ConnectReported());
}

TEST_F(TlsSocket, AFileThatCannotBeReadStopsTheConnectWithItsName) {
  // A path inside the temporary directory that is never created.
  const std::string missing = dir_->path().toStdString() + "/gone.pem";
  struct Case {
    std::string caFile, certFile, error;
  } cases[] = {
      {missing, "", "TlsCaFile '" + missing + "' cannot be read: No such file or directory"},
      {"", missing, "TlsCertFile '" + missing + "' cannot be read: No such file or directory"},
      {"", certs_->Path("ca.key"), "TlsCertFile '" + certs_->Path("ca.key") + "' holds no usable certificate"},
      {"", certs_->Path("server.pem"),
       "TlsCertFile '" + certs_->Path("server.pem") + "' holds no unencrypted key that matches its certificate"},
  };
  // The files are checked when Open is called, so it throws at once instead of starting a connect.
  for (const Case &c : cases) {
    options_.caFile = c.caFile;
    options_.certFile = c.certFile;
    tc_->SetSocketClass(ClassOf<TTlsLineSocket>());
    Tls().Tls = options_;
    try {
      tc_->Open<TTlsLineSocket>();
      ADD_FAILURE() << c.error;
    } catch (const std::exception &e) {
      // rfind with position 0 returns 0 only when the message starts with the expected text, so
      // extra detail after it is allowed.
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
    EXPECT_FALSE(tc_->Connected());
  }
}

// certFile alone carries certificate and key, as client.pem is used with no separate key; the peer
// accepts any client certificate and reads the subject on its side.
TEST_F(TlsSocket, TheClientCertificateIsShown) {
  options_.certFile = certs_->Path("client.pem");
  Open();
  ASSERT_TRUE(peer_->Handshake());
  ASSERT_TRUE(RunUntil([&] { return tc_->Connected(); }));
  EXPECT_EQ(peer_->ClientSubject(), "CN = tumbler-bot");
}

TEST_F(TlsSocket, ALineLongerThanTheBufferArrivesInPiecesAsOnPlainConnections) {
  Connect();
  // 1024 plus 476 is a 1500-byte line; the expected split shows the buffer giving out 1024 bytes
  // as a partial piece, then the rest completed by the CRLF.
  const std::string head(1024, 'a'), rest(476, 'b');
  peer_->Send(head + rest + "\r\nnext\r\n");
  ASSERT_TRUE(RunUntil([&] { return lines_.size() >= 3; }));
  EXPECT_EQ(lines_, (std::vector<TLine>{{head, false}, {rest, true}, {"next", true}}));
  // More than a record and more than the buffer, in one go.
  lines_.clear();
  // 40000 bytes exceed the 16 KiB plaintext limit of one TLS record, so Seal produces several
  // records sent together; only the joined text is checked, as piece boundaries depend on record
  // and buffer sizes.
  const std::string big(40000, 'c');
  peer_->Send(big + "\r\nafter\r\n");
  ASSERT_TRUE(RunUntil([&] { return !lines_.empty() && lines_.back().text == "after"; }));
  std::string joined;
  // Every entry but the last, which is "after".
  for (std::size_t i = 0; i + 1 < lines_.size(); ++i) joined += lines_[i].text;
  EXPECT_EQ(joined, big);
  EXPECT_TRUE(tc_->Connected());
}

TEST_F(TlsSocket, ADropInsideARecordIsADisconnect) {
  Connect();
  peer_->Send("whole\r\n");
  // Seal encrypts without sending, so half a record can be written to the wire by hand.
  const std::string record = peer_->Seal("never seen\r\n");
  peer_->Raw().Send(record.substr(0, record.size() / 2));
  peer_->Raw().Close();
  ASSERT_TRUE(RunUntil([&] { return log_.Has("OnDisconnect"); }));
  // Only the line from the whole record arrives; the half record is dropped, not delivered as a
  // partial line.
  EXPECT_EQ(lines_, (std::vector<TLine>{{"whole", true}}));
  EXPECT_FALSE(tc_->Connected());
}

// Close comes straight after WriteLine, so the line must be encrypted and written out before the
// socket goes; Receive then waits for its 11 bytes.
TEST_F(TlsSocket, TheLastLineReachesThePeerWhenTheClientCloses) {
  Connect();
  tc_->LineSocket().WriteLine("QUIT :bye");
  tc_->Close();
  EXPECT_EQ(peer_->Receive(11), "QUIT :bye\r\n");
}

}  // namespace
}  // namespace tumbler
