/*
 * Tests tWinsockAPI, a Winsock-style binding: its library name rules, startup and cleanup, address
 * and port parsing, the mapping of system and resolver errors to Winsock codes, WSAAsyncSelect
 * notifications posted to a TMessageWindow, and the asynchronous host and service lookups. The
 * AsyncSelect fixture starts the binding and installs a window procedure that records each
 * notification as socket, event and error; it closes every socket it handed out and checks that no
 * descriptors leak. Tests deliver notifications by running the event loop with RunUntil and
 * Settle, then compare the exact sequence of recorded events. AsyncLookups reuses this fixture
 * with a window procedure that keeps only the latest lookup reply.
 */
#include "net/wsapi.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <csignal>
#include <cstring>
#include <future>
#include <vector>

#include "net/sockerror.h"
#include "netsupport.h"
#include "platform/messagewindow.h"

namespace tumbler {
namespace {

using testing::RawConnect;
using testing::RefusingPort;
using testing::RunUntil;
using testing::Settle;
using testing::TRawListener;
using testing::TRawPeer;

// One private message number for every notification here, so the window procedures can ignore all
// other messages.
constexpr std::uint32_t kMsg = WM_USER + 7;

TEST(Binding, LibraryNameRules) {
  tWinsockAPI api;
  // The name is normalised: the base is lowercased and ".DLL" is added, or an existing suffix in
  // any case is rewritten, so both forms give the same result.
  api.SetLibraryName("mysock");
  EXPECT_EQ(api.LibraryName(), "mysock.DLL");
  api.SetLibraryName("MYSOCK.dll");
  EXPECT_EQ(api.LibraryName(), "mysock.DLL");
  api.SetLibraryName("");
  EXPECT_EQ(api.LibraryName(), "");
  // Any API call loads the library; from then on renaming throws ESockError with this fixed text.
  api.WSAGetLastError();
  EXPECT_TRUE(api.Loaded());
  try {
    api.SetLibraryName("other");
    FAIL();
  } catch (const ESockError &e) {
    EXPECT_STREQ(e.what(), "Winsock DLL Already Loaded, Cannot change name");
  }
}

TEST(Binding, StartupAndCleanupKeepTheStartedFlag) {
  tWinsockAPI api;
  WSADATA data;
  // Before WSAStartup every call fails, and the last error says the binding is not initialised.
  EXPECT_EQ(api.socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(api.WSAGetLastError(), WSANOTINITIALISED);
  ASSERT_EQ(api.WSAStartup(kWinsockVersion, &data), 0);
  EXPECT_TRUE(api.Started());
  EXPECT_EQ(data.wVersion, 0x0101);
  // MaxUdpDg reports the same datagram limit WSAStartup wrote into the data.
  EXPECT_EQ(api.MaxUdpDg(), data.iMaxUdpDg);
  EXPECT_GT(data.iMaxUdpDg, 0);
  // Cleanup clears the started flag, so later calls fail as before startup again.
  EXPECT_EQ(api.WSACleanup(), 0);
  EXPECT_FALSE(api.Started());
}

TEST(Binding, DottedAddressesAndNumericPorts) {
  tWinsockAPI api;
  struct Dotted {
    const char *text;
    bool dotted;
  } dotted[] = {{"127.0.0.1", true}, {"10.1.2.3", true},  {"irc.example.net", false},
                {"", false},         {"255.255.255.255", false}};
  for (const auto &c : dotted) EXPECT_EQ(api.IsDottedAddress(c.text), c.dotted) << c.text;
  struct Port {
    const char *text;
    bool numeric;
  } ports[] = {{"6667", true}, {"0", true}, {"-1", false}, {"-2", true}, {"ircd", false}, {"", false},
               {"66x", false}, {"99999999999", false}};
  for (const auto &c : ports) EXPECT_EQ(tWinsockAPI::IsNumericPort(c.text), c.numeric) << c.text;
}

TEST(Binding, MapsSystemErrorsToWinsockCodes) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {{EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {ECONNREFUSED, 10061}, {ECONNRESET, 10054},
               {EPIPE, 10054},       {ETIMEDOUT, 10060},   {ENOTCONN, 10057},     {EISCONN, 10056},
               {EADDRINUSE, 10048},  {0, 0}};
  // Zero maps to zero, so no error stays no error.
  for (const auto &c : cases) EXPECT_EQ(WsaErrorFromErrno(c.err), c.wsa) << c.err;
  // Resolver failures map to the host-lookup codes rather than through the errno table.
  EXPECT_EQ(WsaErrorFromResolver(EAI_NONAME), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WsaErrorFromResolver(EAI_AGAIN), WSATRY_AGAIN);
  EXPECT_EQ(WsaErrorFromResolver(EAI_FAIL), WSANO_RECOVERY);
}

// A started binding, a window that records what Winsock posts to it, and a
// check that every handle is closed again.
class AsyncSelect : public ::testing::Test {
 protected:
  // One posted notification: the socket from WParam and the event and error halves of LParam.
  struct Note {
    SOCKET s;
    int event;
    int error;
  };

  // The descriptor count is taken before startup, so anything the binding opens must be gone by
  // TearDown.
  void SetUp() override {
    fds_ = testing::OpenFdCount();
    ASSERT_EQ(api_.WSAStartup(kWinsockVersion, &data_), 0);
    window_.SetWindowProc([this](TMessage &m) {
      if (m.Msg == kMsg) {
        notes_.push_back({static_cast<SOCKET>(m.WParam), WSAGETSELECTEVENT(m.LParam), WSAGETSELECTERROR(m.LParam)});
      }
      return std::intptr_t{0};
    });
  }
  // Sockets first, then cleanup, then the descriptor check, since closing is only possible while
  // started.
  void TearDown() override {
    for (SOCKET s : open_) api_.closesocket(s);
    api_.WSACleanup();
    EXPECT_EQ(testing::SettledFdCount(fds_), fds_);
  }

  // Recording the socket in open_ lets TearDown close it even when an assertion ends the test
  // early.
  SOCKET Stream() {
    SOCKET s = api_.socket(AF_INET, SOCK_STREAM, 0);
    open_.push_back(s);
    return s;
  }
  // Port 0 lets bind pick a free port, read back later with getsockname.
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int Connect(SOCKET s, int port) {
    sockaddr_in a = Loopback(port);
    return api_.connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  }
  // A stream connected to the listener and watched for read, connect and
  // close, its FD_CONNECT already in; peer becomes the far end.
  SOCKET ConnectWatched(TRawListener &listener, TRawPeer &peer) {
    // Selection is set before connect so FD_CONNECT cannot be missed; FD_WRITE is not asked for,
    // so later notes are only reads and closes. The wait ends on the first note, the FD_CONNECT.
    SOCKET s = Stream();
    api_.WSAAsyncSelect(s, window_.Handle(), kMsg, FD_READ | FD_CONNECT | FD_CLOSE);
    Connect(s, listener.Port());
    peer = listener.Accept();
    RunUntil([&] { return !notes_.empty(); });
    return s;
  }
  std::vector<int> Events() const {
    std::vector<int> out;
    for (const auto &n : notes_) out.push_back(n.event);
    return out;
  }

  tWinsockAPI api_;
  WSADATA data_;
  TMessageWindow window_;
  std::vector<Note> notes_;
  std::vector<SOCKET> open_;
  int fds_ = 0;
};

TEST_F(AsyncSelect, ConnectGivesConnectThenWriteOnce) {
  TRawListener listener;
  SOCKET s = Stream();
  api_.WSAAsyncSelect(s, window_.Handle(), kMsg, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
  // After WSAAsyncSelect the socket is non-blocking, so the connect reports would-block and
  // finishes through FD_CONNECT.
  EXPECT_EQ(Connect(s, listener.Port()), SOCKET_ERROR);
  EXPECT_EQ(api_.WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  Settle();
  // The connect brings FD_CONNECT followed by exactly one FD_WRITE.
  EXPECT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_WRITE}));
  EXPECT_EQ(notes_[0].error, 0);
  EXPECT_EQ(notes_[0].s, s);
  // A send that goes through does not ask for another FD_WRITE.
  EXPECT_EQ(api_.send(s, "hi", 2, 0), 2);
  Settle();
  EXPECT_EQ(notes_.size(), 2u);
}

TEST_F(AsyncSelect, RefusedConnectCarriesItsError) {
  SOCKET s = Stream();
  api_.WSAAsyncSelect(s, window_.Handle(), kMsg, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
  Connect(s, RefusingPort());
  ASSERT_TRUE(RunUntil([&] { return !notes_.empty(); }));
  Settle();
  // A refused connect gives a single FD_CONNECT carrying the error, with no FD_WRITE or FD_CLOSE
  // after it.
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0].event, FD_CONNECT);
  EXPECT_EQ(notes_[0].error, WSAECONNREFUSED);
}

TEST_F(AsyncSelect, ReadIsRearmedOnlyByReceiveAndCloseComesAfterTheData) {
  TRawListener listener;
  TRawPeer peer;
  SOCKET s = ConnectWatched(listener, peer);
  ASSERT_FALSE(notes_.empty());
  peer.Send("abcdef");
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  peer.Close();
  Settle();
  // Data still unread: one FD_READ and no FD_CLOSE yet.
  EXPECT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_READ}));
  char buf[4];
  // Reading 4 of the 6 bytes leaves 2, and that recv rearms FD_READ for them.
  EXPECT_EQ(api_.recv(s, buf, 4, 0), 4);
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 3; }));
  Settle();
  EXPECT_EQ(notes_.back().event, FD_READ);
  // The last two bytes empty the buffer; only now, with the peer gone, FD_CLOSE is posted, with
  // error 0 for an orderly close.
  EXPECT_EQ(api_.recv(s, buf, 4, 0), 2);
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 4; }));
  Settle();
  EXPECT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_READ, FD_READ, FD_CLOSE}));
  EXPECT_EQ(notes_.back().error, 0);
  // At end of stream recv returns 0 and posts nothing further.
  EXPECT_EQ(api_.recv(s, buf, 4, 0), 0);
  Settle();
  EXPECT_EQ(notes_.size(), 4u);
}

// A read handler that runs the loop again before it reads hears of nothing
// more meanwhile, however much arrives; its recvs then take it in turn.
TEST_F(AsyncSelect, AHandlerRunningTheLoopBeforeItReadsIsNotCalledAgainInside) {
  TRawListener listener;
  TRawPeer peer;
  SOCKET s = ConnectWatched(listener, peer);
  ASSERT_FALSE(notes_.empty());
  int depth = 0, nested = 0;
  window_.SetWindowProc([&](TMessage &m) {
    if (m.Msg != kMsg) return std::intptr_t{0};
    notes_.push_back({static_cast<SOCKET>(m.WParam), WSAGETSELECTEVENT(m.LParam), WSAGETSELECTERROR(m.LParam)});
    if (depth > 0) ++nested;
    // On the first FD_READ the handler sends more and runs the loop inside itself; depth marks
    // that window so any note arriving there is counted as nested.
    if (notes_.size() == 2) {
      ++depth;
      peer.Send("more");
      Settle();
      --depth;
    }
    return std::intptr_t{0};
  });
  peer.Send("abc");
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  Settle();
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_READ}));
  char buf[16];
  // The first recv returns only the three bytes of the first send; its rearmed FD_READ then leads
  // to the recv that returns "more".
  EXPECT_EQ(api_.recv(s, buf, sizeof buf, 0), 3);
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 3; }));
  EXPECT_EQ(api_.recv(s, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "more");
  Settle();
  EXPECT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_READ, FD_READ}));
}

// The last line sent before a close must reach the peer even when input
// was left unread: a reset would let the peer drop it.
TEST_F(AsyncSelect, CloseWithUnreadInputStillDeliversWhatWasSent) {
  TRawListener listener;
  TRawPeer peer;
  SOCKET s = ConnectWatched(listener, peer);
  ASSERT_FALSE(notes_.empty());
  // 3000 bytes are left unread in the client socket when it closes.
  peer.Send(std::string(3000, 'x'));  // never read
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  ASSERT_EQ(api_.send(s, "QUIT :bye\r\n", 11, 0), 11);
  api_.closesocket(s);
  // The socket is already closed, so it is dropped from open_ to keep TearDown from closing it
  // again.
  open_.clear();
  std::string got;
  int end = 1;  // what the last recv said: 0 for an orderly close, -1 for an error
  int error = 0;
  ASSERT_TRUE(RunUntil([&] {
    char buf[256];
    for (;;) {
      // Drains without blocking; on would-block it returns false so RunUntil keeps polling, and it
      // stops at end of stream or an error.
      const ssize_t n = ::recv(peer.Fd(), buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      end = static_cast<int>(n);
      error = n < 0 ? errno : 0;
      return true;
    }
  }));
  EXPECT_EQ(got, "QUIT :bye\r\n");
  // end 0 means an orderly close arrived after the data, not a reset.
  EXPECT_EQ(end, 0) << "the close came as an error: " << std::strerror(error);
}

TEST_F(AsyncSelect, ResetArrivesAsCloseWithItsError) {
  TRawListener listener;
  TRawPeer peer;
  SOCKET s = ConnectWatched(listener, peer);
  ASSERT_FALSE(notes_.empty());
  peer.Reset();
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  Settle();
  // A reset gives FD_CLOSE directly, carrying WSAECONNRESET.
  EXPECT_EQ(Events(), (std::vector<int>{FD_CONNECT, FD_CLOSE}));
  EXPECT_EQ(notes_.back().error, WSAECONNRESET);
  // Writing to the dead connection fails without a signal.
  EXPECT_EQ(api_.send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(api_.WSAGetLastError(), WSAECONNRESET);
}

TEST_F(AsyncSelect, AcceptIsRearmedByTheNextAccept) {
  SOCKET l = Stream();
  sockaddr_in a = Loopback(0);
  ASSERT_EQ(api_.bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  int len = sizeof a;
  // getsockname reads back the port bind picked, needed by RawConnect.
  ASSERT_EQ(api_.getsockname(l, reinterpret_cast<sockaddr *>(&a), &len), 0);
  // Selection is set before listen so the first FD_ACCEPT cannot be missed.
  api_.WSAAsyncSelect(l, window_.Handle(), kMsg, FD_ACCEPT | FD_CLOSE);
  ASSERT_EQ(api_.listen(l, 5), 0);
  TRawPeer c1 = RawConnect(ntohs(a.sin_port));
  TRawPeer c2 = RawConnect(ntohs(a.sin_port));
  ASSERT_TRUE(RunUntil([&] { return !notes_.empty(); }));
  Settle();
  // Two connections are waiting but only one FD_ACCEPT is posted until accept is called.
  EXPECT_EQ(Events(), (std::vector<int>{FD_ACCEPT}));
  sockaddr_in from{};
  int fromLen = sizeof from;
  SOCKET s1 = api_.accept(l, reinterpret_cast<sockaddr *>(&from), &fromLen);
  ASSERT_NE(s1, INVALID_SOCKET);
  open_.push_back(s1);
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // The first accept rearms FD_ACCEPT because a second connection is still queued.
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  SOCKET s2 = api_.accept(l, nullptr, nullptr);
  ASSERT_NE(s2, INVALID_SOCKET);
  open_.push_back(s2);
  Settle();
  EXPECT_EQ(Events(), (std::vector<int>{FD_ACCEPT, FD_ACCEPT}));
  // With the queue empty, accept fails with would-block and no new note is posted.
  EXPECT_EQ(api_.accept(l, nullptr, nullptr), INVALID_SOCKET);
  EXPECT_EQ(api_.WSAGetLastError(), WSAEWOULDBLOCK);
}

TEST_F(AsyncSelect, WriteComesBackAfterASendThatWouldBlock) {
  TRawListener listener;
  SOCKET s = Stream();
  api_.WSAAsyncSelect(s, window_.Handle(), kMsg, FD_WRITE | FD_CONNECT | FD_CLOSE);
  Connect(s, listener.Port());
  TRawPeer peer = listener.Accept();
  // Waits for FD_CONNECT and the first FD_WRITE.
  ASSERT_TRUE(RunUntil([&] { return notes_.size() >= 2; }));
  std::string chunk(65536, 'x');
  int sent = 0;
  while (api_.send(s, chunk.data(), static_cast<int>(chunk.size()), 0) > 0) sent++;
  EXPECT_EQ(api_.WSAGetLastError(), WSAEWOULDBLOCK);
  Settle();
  // While the send buffer stays full no further FD_WRITE is posted.
  EXPECT_EQ(notes_.size(), 2u);
  std::string got;
  // Draining on the peer side frees space, which brings FD_WRITE back.
  ASSERT_TRUE(RunUntil([&] {
    peer.Drain(got);
    return notes_.size() >= 3;
  }));
  EXPECT_EQ(notes_.back().event, FD_WRITE);
}

TEST_F(AsyncSelect, DatagramsGoBothWays) {
  SOCKET a = api_.socket(AF_INET, SOCK_DGRAM, 0);
  SOCKET b = api_.socket(AF_INET, SOCK_DGRAM, 0);
  open_.push_back(a);
  open_.push_back(b);
  sockaddr_in addr = Loopback(0);
  // Only b is bound; a gets an address from its first sendto.
  ASSERT_EQ(api_.bind(b, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  int len = sizeof addr;
  api_.getsockname(b, reinterpret_cast<sockaddr *>(&addr), &len);
  api_.WSAAsyncSelect(b, window_.Handle(), kMsg, FD_READ);
  EXPECT_EQ(api_.sendto(a, "ping", 4, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 4);
  ASSERT_TRUE(RunUntil([&] { return !notes_.empty(); }));
  char buf[16];
  sockaddr_in from{};
  int fromLen = sizeof from;
  EXPECT_EQ(api_.recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  // With no datagram left, recvfrom fails with would-block; a null address is accepted.
  EXPECT_EQ(api_.recvfrom(b, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(api_.WSAGetLastError(), WSAEWOULDBLOCK);
}

class AsyncLookups : public AsyncSelect {
 protected:
  // handle 0 never matches a started request, and error -1 marks that no reply has come yet.
  struct Reply {
    HASYNC handle = 0;
    int error = -1;
    int length = 0;
  };
  void SetUp() override {
    AsyncSelect::SetUp();
    // Keeps only the last reply, decoding the request handle from WParam and error and length from
    // LParam.
    window_.SetWindowProc([this](TMessage &m) {
      if (m.Msg == kMsg) reply_ = {static_cast<HASYNC>(m.WParam), WSAGETASYNCERROR(m.LParam), WSAGETASYNCBUFLEN(m.LParam)};
      return std::intptr_t{0};
    });
  }
  // A handle of 0 means the request did not start, so Wait fails without running the loop.
  bool Wait(HASYNC h) { return h != 0 && RunUntil([&] { return reply_.handle == h; }); }

  Reply reply_;
  std::vector<char> buf_ = std::vector<char>(1024);
};

TEST_F(AsyncLookups, HostByNameFillsAHostRecord) {
  HASYNC h = api_.WSAAsyncGetHostByName(window_.Handle(), kMsg, "localhost", buf_.data(), 1024);
  ASSERT_TRUE(Wait(h));
  ASSERT_EQ(reply_.error, 0);
  const auto *host = reinterpret_cast<const hostent *>(buf_.data());
  EXPECT_EQ(host->h_length, 4);
  std::uint32_t a;
  std::memcpy(&a, host->h_addr_list[0], 4);
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  // The reported length fits inside the 1024-byte buffer given.
  EXPECT_LE(reply_.length, 1024);
}

TEST_F(AsyncLookups, ServicesByNameAndPort) {
  if (!testing::KnowsIrcdService()) GTEST_SKIP() << "no services database";
  HASYNC h = api_.WSAAsyncGetServByName(window_.Handle(), kMsg, "ircd", "TCP", buf_.data(), 1024);
  ASSERT_TRUE(Wait(h));
  ASSERT_EQ(reply_.error, 0);
  // s_port is in network order, so ntohs gives the usual number.
  EXPECT_EQ(ntohs(static_cast<std::uint16_t>(reinterpret_cast<const servent *>(buf_.data())->s_port)), 6667);
  h = api_.WSAAsyncGetServByPort(window_.Handle(), kMsg, htons(6667), "tcp", buf_.data(), 1024);
  ASSERT_TRUE(Wait(h));
  ASSERT_EQ(reply_.error, 0);
  EXPECT_STREQ(reinterpret_cast<const servent *>(buf_.data())->s_name, "ircd");
  h = api_.WSAAsyncGetServByName(window_.Handle(), kMsg, "no-such-service", "tcp", buf_.data(), 1024);
  ASSERT_TRUE(Wait(h));
  // An unknown service answers with WSANO_DATA rather than a failure to start.
  EXPECT_EQ(reply_.error, WSANO_DATA);
}

TEST_F(AsyncLookups, ASmallBufferIsReportedWithTheLengthNeeded) {
  HASYNC h = api_.WSAAsyncGetHostByName(window_.Handle(), kMsg, "localhost", buf_.data(), 8);
  ASSERT_TRUE(Wait(h));
  EXPECT_EQ(reply_.error, WSAENOBUFS);
  // The reply carries the size needed, which is larger than the 8 bytes given.
  EXPECT_GT(reply_.length, 8);
}

TEST_F(AsyncLookups, ACancelledRequestIsNeverAnswered) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // The resolver blocks on the gate, so the request is still pending when it is cancelled.
  THostResolver old = SetHostResolver([gate](const std::string &, std::vector<std::uint32_t> &addrs, std::string &) {
    gate.wait();
    addrs.push_back(htonl(INADDR_LOOPBACK));
    return 0;
  });
  HASYNC h = api_.WSAAsyncGetHostByName(window_.Handle(), kMsg, "held.test", buf_.data(), 1024);
  ASSERT_NE(h, 0u);
  SetHostResolver(old);
  // The first cancel succeeds; the second fails since the request is no longer pending.
  EXPECT_EQ(api_.WSACancelAsyncRequest(h), 0);
  EXPECT_EQ(api_.WSACancelAsyncRequest(h), SOCKET_ERROR);
  release.set_value();
  // A later request: once its reply is in and the loop settled, reply_ still holding it shows no
  // answer for the cancelled request was posted after it.
  HASYNC marker = api_.WSAAsyncGetServByName(window_.Handle(), kMsg, "ircd", "tcp", buf_.data(), 1024);
  ASSERT_TRUE(Wait(marker));
  Settle();
  EXPECT_EQ(reply_.handle, marker);
}

}  // namespace
}  // namespace tumbler
