#include "net/streamsocket.h"

#include <gtest/gtest.h>

#include "net/clientsocket.h"
#include "net/datagramsocket.h"
#include "net/serversocket.h"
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

// Every test leaves as many descriptors open as it found.
class StreamSocket : public ::testing::Test {
 protected:
  void SetUp() override { fds_ = testing::OpenFdCount(); }
  void TearDown() override { EXPECT_EQ(testing::SettledFdCount(fds_), fds_); }

  // A client aimed at port on 127.0.0.1, with a manual countdown.
  std::unique_ptr<TCustomClientSocket> Client(int port) {
    // The fixture's countdown is manual, so timeouts move only when a test calls Tick.
    auto c = std::make_unique<TCustomClientSocket>(&countdown_);
    log_.Watch(*c);
    c->SetAddress("127.0.0.1");
    c->SetPort(std::to_string(port));
    return c;
  }

  TCountdown countdown_{true};
  TEventLog log_;
  int fds_ = 0;
};

// Open resolves and starts the connect at once, so "lookingup" and "connecting" are logged before
// any loop runs, while "connected" comes only from the event loop. Opening an already open socket
// throws.
TEST_F(StreamSocket, ConnectsWithItsInfoCodesInOrder) {
  TRawListener listener;
  auto c = Client(listener.Port());
  c->Open<TStreamSocket>();
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting"}));
  EXPECT_FALSE(c->Connected());
  ASSERT_TRUE(RunUntil([&] { return log_.Has("OnConnect"); }));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "connected", "OnConnect"}));
  EXPECT_TRUE(c->Connected());
  try {
    c->Open<TStreamSocket>();
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Socket Already opened");
  }
}

// A refused connect is reported through OnConnect with code 10061 rather than thrown. Running it
// three times shows the control can reopen after each failure, and the descriptor check in
// TearDown shows nothing leaks.
TEST_F(StreamSocket, ARefusedConnectComesThroughOnConnectAndLeavesNothingOpen) {
  auto c = Client(testing::RefusingPort());
  for (int attempt = 0; attempt < 3; ++attempt) {
    log_.events.clear();
    c->Open<TStreamSocket>();
    ASSERT_TRUE(RunUntil([&] { return log_.events.size() >= 3; }));
    EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "OnConnect:10061"}));
    EXPECT_FALSE(c->Connected());
    EXPECT_EQ(c->Socket().LastError, WSAECONNREFUSED);
  }
}

TEST_F(StreamSocket, TimesOutAtTheTenthTick) {
  TRawListener listener;
  auto c = Client(listener.Port());
  c->SetTimeOut(10);
  c->Open<TStreamSocket>();
  // No event loop runs between the ticks, so the connect cannot be heard first.
  for (int i = 0; i < 9; ++i) countdown_.Tick();
  EXPECT_FALSE(log_.Has("OnTimeOut"));
  countdown_.Tick();
  EXPECT_EQ(log_.events, (std::vector<std::string>{"lookingup", "connecting", "timedout", "OnTimeOut"}));
  EXPECT_TRUE(c->TimedOut);
  c->Close();
}

// A forged FD_READ arrives before the connect notification. The control still reports "connected"
// and OnConnect before it calls OnRead.
TEST_F(StreamSocket, AReadBeforeTheConnectNoteStillConnectsFirst) {
  TRawListener listener;
  auto c = Client(listener.Port());
  c->OnRead = [&](TSockCtrl &, TSocketBase &) { log_.events.push_back("OnRead"); };
  c->Open<TStreamSocket>();
  log_.events.clear();
  PostMessage(c->Window().Handle(), WM_SOCKETEVENT, static_cast<std::uintptr_t>(c->Socket().Handle),
              WSAMAKESELECTREPLY(FD_READ, 0));
  Settle();
  ASSERT_GE(log_.events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log_.events.begin(), log_.events.begin() + 3),
            (std::vector<std::string>{"connected", "OnConnect", "OnRead"}));
  c->Close();
}

// A note for handle 4242, which the server does not own, produces siNoSuchSocket with a null
// socket. reported starts out non-null, so the final nullptr shows the handler set it.
TEST_F(StreamSocket, AServerNoteForAnUnknownHandleIsReported) {
  TCustomBasicServerSocket server(&countdown_);
  TSocketBase *reported = &server.Socket();
  std::vector<TSockInfo> infos;
  server.OnInfo = [&](TSockCtrl &, TSockInfo code, TSocketBase *s) {
    infos.push_back(code);
    reported = s;
  };
  PostMessage(server.Window().Handle(), WM_SOCKETEVENT, 4242, WSAMAKESELECTREPLY(FD_READ, 0));
  Settle();
  EXPECT_EQ(infos, (std::vector<TSockInfo>{siNoSuchSocket}));
  EXPECT_EQ(reported, nullptr);
}

// The three-byte buffer forces the seven bytes of "one two" to take at least three read notes.
// After the peer closes, the socket ends with disconnect and close, has no handle, and a Read on
// it throws.
TEST_F(StreamSocket, ReadsAndWritesUntilThePeerCloses) {
  TRawListener listener;
  auto c = Client(listener.Port());
  std::string received;
  int readNotes = 0;
  c->OnRead = [&](TSockCtrl &, TSocketBase &s) {
    ++readNotes;
    char buf[3];
    int n = s.Read(buf, sizeof buf);
    received.append(buf, static_cast<std::size_t>(n));
  };
  c->Open<TStreamSocket>();
  TRawPeer peer = listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return c->Connected(); }));
  // Nothing waiting yet: would block, which is not an error.
  char none[4];
  EXPECT_EQ(c->Socket().Read(none, sizeof none), 0);
  EXPECT_EQ(c->Socket().LastError, WSAEWOULDBLOCK);
  EXPECT_EQ(c->Socket().Write("hello", 5), 5);
  // A zero-length write is allowed and returns 0.
  EXPECT_EQ(c->Socket().Write("", 0), 0);
  EXPECT_EQ(peer.Receive(5), "hello");
  peer.Send("one two");
  peer.Close();
  ASSERT_TRUE(RunUntil([&] { return log_.Has("closed"); }));
  EXPECT_EQ(received, "one two");
  EXPECT_GE(readNotes, 3);
  std::vector<std::string> tail(log_.events.end() - 3, log_.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"disconnected", "OnDisconnect", "closed"}));
  EXPECT_FALSE(c->Connected());
  EXPECT_EQ(c->Socket().Handle, INVALID_SOCKET);
  try {
    char b;
    c->Socket().Read(&b, 1);
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Socket not open");
  }
}

// Close hands data already waiting to OnRead before it shuts the socket, so "unread" is received
// even though its read note was never handled.
TEST_F(StreamSocket, CloseDeliversPendingInputToOnRead) {
  TRawListener listener;
  auto c = Client(listener.Port());
  std::string received;
  c->OnRead = [&](TSockCtrl &, TSocketBase &s) {
    char buf[64];
    int n = s.Read(buf, sizeof buf);
    received.append(buf, static_cast<std::size_t>(n));
  };
  c->Open<TStreamSocket>();
  TRawPeer peer = listener.Accept();
  ASSERT_TRUE(RunUntil([&] { return c->Connected(); }));
  Settle();
  peer.Send("unread");
  // Close straight away, before the read notification is handled.
  RunUntil([&] { return c->Socket().BytesAvailable() >= 6; });
  c->Close();
  EXPECT_EQ(received, "unread");
  EXPECT_EQ(log_.events.back(), "closed");
}

// Port "0" lets the system pick. Open writes the chosen number into PortNumber and the Port text
// follows it.
TEST_F(StreamSocket, ListensOnThePortTheSystemChose) {
  TCustomBasicServerSocket server(&countdown_);
  log_.Watch(server);
  server.SetAddress("127.0.0.1");
  server.SetPort("0");
  server.Open<TStreamSocket>();
  EXPECT_TRUE(server.Listening());
  EXPECT_NE(server.PortNumber, 0);
  EXPECT_EQ(server.Port(), std::to_string(server.PortNumber));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"listening"}));
  server.Close();
}

// An empty address is rejected before any socket is made, and a stream socket refuses type 2.
// Binding to a port the listener already holds fails with 10048 and leaves no handle behind.
TEST_F(StreamSocket, FailuresRaiseTheirTexts) {
  auto c = Client(1);
  c->SetAddress("");
  try {
    c->Open<TStreamSocket>();
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "No address specified");
  }
  try {
    c->Socket().SetSocketType(2);
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Invalid type for a Stream socket");
  }
  TRawListener taken;
  TCustomBasicServerSocket server(&countdown_);
  server.SetAddress("127.0.0.1");
  server.SetPort(taken.PortText());
  try {
    server.Open<TStreamSocket>();
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Error 10048 (Address already in use) Binding Socket");
  }
  EXPECT_EQ(server.Socket().Handle, INVALID_SOCKET);
}

// The receiver binds to a system-chosen port, and the sender counts as connected as soon as Open
// returns. Both Write and an explicit SendToPort reach the receiver.
TEST_F(StreamSocket, DatagramsGoAndComeBack) {
  TCustomBasicServerSocket receiver(&countdown_);
  receiver.SetAddress("127.0.0.1");
  receiver.SetPort("0");
  receiver.Open<TDatagramSocket>();
  std::string got;
  sockaddr_in from{};
  receiver.OnRead = [&](TSockCtrl &, TSocketBase &s) {
    char buf[64];
    // len is in and out: it gives the room in from and receives the sender address length.
    int len = sizeof from;
    int n = static_cast<TDatagramSocket &>(s).ReceiveFrom(buf, sizeof buf, reinterpret_cast<sockaddr *>(&from), &len);
    got.assign(buf, static_cast<std::size_t>(n));
  };

  auto sender = Client(receiver.PortNumber);
  sender->Open<TDatagramSocket>();
  EXPECT_TRUE(sender->Connected());
  EXPECT_EQ(sender->Socket().Write("ping", 4), 4);
  ASSERT_TRUE(RunUntil([&] { return got == "ping"; }));

  got.clear();
  auto &ds = static_cast<TDatagramSocket &>(sender->Socket());
  EXPECT_EQ(ds.SendToPort("127.0.0.1", receiver.PortNumber, "pong", 4), 4);
  ASSERT_TRUE(RunUntil([&] { return got == "pong"; }));

  // A 70000-byte datagram is rejected with an exception.
  std::string big(70000, 'x');
  try {
    ds.Write(big.data(), static_cast<std::int32_t>(big.size()));
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Datagram exceeds Winsock's max UDP packet size");
  }
  // A closed datagram socket has a handle again at once.
  ds.Close();
  EXPECT_NE(ds.Handle, INVALID_SOCKET);
  EXPECT_FALSE(ds.Connected());
}

}  // namespace
}  // namespace tumbler
