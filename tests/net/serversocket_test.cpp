#include "net/serversocket.h"

#include <gtest/gtest.h>

#include "net/sockerror.h"
#include "net/streamsocket.h"
#include "netsupport.h"
#include "recorder.h"

namespace tumbler {
namespace {

using testing::RawConnect;
using testing::RunUntil;
using testing::Settle;
using testing::TEventLog;
using testing::TRawPeer;

class ServerSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    fds_ = testing::OpenFdCount();
    server_ = std::make_unique<TCustomBasicServerSocket>();
    log_.Watch(*server_);
    server_->SetAddress("127.0.0.1");
    server_->SetPort("0");
  }
  void TearDown() override {
    peers_.clear();
    server_.reset();
    EXPECT_EQ(testing::SettledFdCount(fds_), fds_);
  }
  // Connects one more peer and lets the server decide about it.
  TRawPeer &Connect() {
    std::size_t before = log_.events.size();
    peers_.push_back(RawConnect(server_->PortNumber));
    // Two events make one decision, such as rejecting followed by OnReject.
    RunUntil([&] { return log_.events.size() >= before + 2; });
    return peers_.back();
  }

  std::unique_ptr<TCustomBasicServerSocket> server_;
  std::vector<TRawPeer> peers_;
  TEventLog log_;
  int fds_ = 0;
};

TEST_F(ServerSocket, TheSeventeenthConnectionIsRefused) {
  server_->Open<TStreamSocket>();
  // Sixteen connections are kept; the seventeenth is rejected and closed, and its peer sees the
  // close as Drain returning false.
  for (int i = 0; i < 16; ++i) Connect();
  EXPECT_EQ(server_->Connections().size(), 16u);
  log_.events.clear();
  TRawPeer &last = Connect();
  ASSERT_TRUE(RunUntil([&] { return server_->Connections().size() == 16; }));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"rejecting", "OnReject", "closed"}));
  std::string got;
  EXPECT_TRUE(RunUntil([&] { return !last.Drain(got); }));
}

TEST_F(ServerSocket, MasksRefuseOrAdmitByMode) {
  struct Case {
    const char *mask;
    std::uint8_t mode;
    const char *verdict;
  } cases[] = {
      {"127.0.*", 1, "OnReject"},
      {"10.0.*", 1, "OnAccept"},
      {"127.0.*", 0, "OnAccept"},
      {"10.0.*", 0, "OnReject"},
      {"localhost", 1, "OnReject"},
  };
  server_->Open<TStreamSocket>();
  for (const auto &c : cases) {
    server_->AddressMasks = {c.mask};
    server_->MaskMode = c.mode;
    log_.events.clear();
    Connect();
    EXPECT_TRUE(log_.Has(c.verdict)) << c.mask << " mode " << int(c.mode);
  }
}

TEST_F(ServerSocket, AddressMasksMatchComponentByComponent) {
  struct Case {
    std::vector<std::string> masks;
    const char *address;
    bool matches;
  } cases[] = {
      {{"10.0.*"}, "10.0.5.6", true},   {{"10.0.*"}, "10.1.5.6", false},     {{"10.0"}, "10.0.1.2", true},
      {{"10.0.1.2"}, "10.0.1.20", false}, {{"*.0.1.2"}, "9.0.1.2", true},   {{}, "10.0.1.2", false},
      {{"1.2.3.4", "10.*"}, "10.9.9.9", true},
  };
  for (const auto &c : cases) {
    server_->AddressMasks = c.masks;
    EXPECT_EQ(server_->AddressMatches(c.address), c.matches) << c.address;
  }
}

// A name mask whose look-up fails.
class TUncheckableServer : public TCustomBasicServerSocket {
 public:
  // Raises a host-not-found socket error on every call, as a name mask whose look-up fails would.
  bool AddressMatches(const std::string &) override { RaiseSocketError(WSAHOST_NOT_FOUND, sockErrFindHost); }
};

TEST_F(ServerSocket, AMaskThatCannotBeCheckedRefuses) {
  server_ = std::make_unique<TUncheckableServer>();
  log_.Watch(*server_);
  server_->SetAddress("127.0.0.1");
  server_->SetPort("0");
  server_->Open<TStreamSocket>();
  Connect();
  // "listening" is included because the log was not cleared; the failed check makes the server
  // refuse the peer.
  EXPECT_EQ(log_.events, (std::vector<std::string>{"listening", "rejecting", "OnReject", "closed"}));
  ASSERT_TRUE(RunUntil([&] { return server_->Connections().empty(); }));
}

TEST_F(ServerSocket, ServesAConnectionUntilThePeerCloses) {
  std::string got;
  server_->OnRead = [&](TSockCtrl &, TSocketBase &s) {
    char buf[64];
    // Reads at most 64 bytes per call and answers each read with "ok".
    int n = s.Read(buf, sizeof buf);
    got.append(buf, static_cast<std::size_t>(n));
    s.Write("ok", 2);
  };
  server_->Open<TStreamSocket>();
  TRawPeer &peer = Connect();
  EXPECT_TRUE(log_.Has("OnAccept"));
  peer.Send("hello");
  EXPECT_EQ(peer.Receive(2), "ok");
  EXPECT_EQ(got, "hello");
  peer.Close();
  ASSERT_TRUE(RunUntil([&] { return server_->Connections().empty(); }));
  std::vector<std::string> tail(log_.events.end() - 3, log_.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"disconnected", "OnDisconnect", "closed"}));
}

TEST_F(ServerSocket, CloseEndsEveryConnection) {
  server_->Open<TStreamSocket>();
  Connect();
  Connect();
  // Closing stops listening and drops every accepted connection, and each peer then sees its
  // connection closed.
  server_->Close();
  EXPECT_FALSE(server_->Listening());
  ASSERT_TRUE(RunUntil([&] { return server_->Connections().empty(); }));
  for (auto &p : peers_) {
    std::string got;
    EXPECT_TRUE(RunUntil([&] { return !p.Drain(got); }));
  }
}

}  // namespace
}  // namespace tumbler
