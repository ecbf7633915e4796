#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace tumbler {

// The outgoing queue: raw IRC lines without line end, in lanes, taken one
// at a time as the pacing lets them leave. It holds a bounded number of lines
// (kHardLimit, besides PONG, registration and QUIT).
//
//   next line = PONG            (this connection's only; never behind anything)
//             | registration    (PASS, NICK, USER, CAP, AUTHENTICATE; first on a new connection)
//             | -- nothing below leaves before the welcome (001) --
//             | protocol        (NICK, JOIN, PART, PING, in their own order; QUIT after them)
//             | replies         (one lane per requester, one line per turn, oldest requester first)
//
// Who queues what:
// - `push_back(line)` sorts any line into its lane by its command word. Every
//   sender (the command interface, the line parser, the bots) goes through it.
// - `QueueRegistration(line)` is THE call for registration lines of a new
//   connection: PASS, NICK, USER, and the CAP / AUTHENTICATE lines of
//   capability negotiation (`CAP LS 302`, `CAP REQ ...`, `AUTHENTICATE ...`,
//   `CAP END`). They leave before anything else but a PONG, in the order
//   queued. (`push_back` also routes PASS, USER, CAP and AUTHENTICATE there;
//   a NICK through `push_back` is a nick change and waits for the welcome.)
//
// Every line loses its CR, LF and NUL bytes on the way in, so no text from a
// key, a phrase or an echoed message can become a second command.
//
// Replies are charged to the requester whose received line is being handled
// (`TReceivedLine`); lines queued outside any received line (timers, connect,
// exit) belong to the bot itself (the empty requester).
class TQueue {
 public:
  // A requester with this many lines waiting is refused further commands.
  static constexpr std::size_t kRequesterLimit = 20;
  // Lines one received line may queue, whatever it holds.
  static constexpr std::size_t kLinesPerReceivedLine = 60;
  // Lines that waited longer than this are dropped.
  static constexpr std::int64_t kMaxWaitMs = 10 * 60 * 1000;
  // At most one "still being sent" notice per requester in this time.
  static constexpr std::int64_t kRefusalNoticeMs = 60 * 1000;
  // Lines waiting in all past which new commands are refused: what leaves
  // in the ten minutes a line may wait, at the default Delay.
  static constexpr std::size_t kTotalLimit = 300;
  // Past this nothing more is taken but a QUIT, a PONG or a registration
  // line: a command let in just under the limit may still finish.
  static constexpr std::size_t kHardLimit = kTotalLimit + kLinesPerReceivedLine;
  // PONGs waiting; a flood of PINGs keeps the newest.
  static constexpr std::size_t kPongLimit = 8;
  // Reply lines the exit still sends; with the protocol lines and the QUIT
  // this stays well under the 20 unread lines a server kills a client for.
  static constexpr std::size_t kExitReplies = 10;

  enum class TLink { Down, Registering, Registered };

  TQueue();

  // Milliseconds of a monotonic clock; tests pin it.
  void SetTimeSource(std::function<std::int64_t()> now) { now_ = std::move(now); }

  // Any line; false when it was not queued (over the received line's
  // allowance, or a JOIN that is not wanted now).
  bool push_back(std::string line);
  // A registration line of the current connection (see above).
  void QueueRegistration(std::string line);

  // Whether a registration line of this command word ("NICK") waits.
  bool RegistrationWaiting(std::string_view command) const;
  // A new connection is open: registration starts, and what belonged to
  // an earlier connection (its PONGs and registration lines) is gone.
  void ConnectionOpened();
  // The server's welcome: everything may leave now.
  void Welcomed();
  // The connection is gone: its PONGs and registration lines go with it,
  // and no JOIN is taken until the next one opens.
  void ConnectionLost();
  // The exit sequence: everything may leave, QUIT last; past kExitReplies
  // reply lines the other replies are dropped (see TakeExitDropped).
  void BeginExit() { exiting_ = true; }
  TLink Link() const { return link_; }

  // Charges what is queued while it lives to `requester` and caps it at
  // kLinesPerReceivedLine lines.
  class TReceivedLine {
   public:
    TReceivedLine(TQueue &queue, std::string_view requester);
    ~TReceivedLine();
    TReceivedLine(const TReceivedLine &) = delete;
    TReceivedLine &operator=(const TReceivedLine &) = delete;

   private:
    TQueue &queue_;
    bool inLine_;
    std::string requester_;
    std::size_t allowance_;
  };
  // False once the received line being handled has queued all it may.
  bool AllowanceLeft() const { return !inLine_ || allowance_ > 0; }
  // Lines waiting in one requester's lane.
  std::size_t Waiting(std::string_view requester) const;
  // Whether a new command of this requester is refused: their lane or the
  // whole queue is full.
  bool Full(std::string_view requester) const;
  // The same for the requester the received line being handled is charged
  // to (folded already, so looked up as it stands).
  bool LineRequesterFull() const;
  // Whether a refused requester should be told (at most once a minute);
  // records the telling.
  bool ShouldTellRefused(std::string_view requester);
  // Puts a line at the front of a requester's lane (the refusal notice,
  // so it is not stuck behind the answers it is about).
  void PushFrontFor(std::string_view requester, std::string line);

  // The line the next tick sends, or null when none may leave now. Drops
  // lines that waited too long first. The pointer is good only until the
  // queue next changes; Pop() removes that line.
  const std::string *Peek();
  void Pop();

  // One line on its way out, no longer in the queue: writing it may close
  // the connection, and that changes the lanes.
  enum class TPick { None, Pong, Registration, Protocol, Quit, Reply };
  struct TOutgoing {
    std::string line;
    TPick lane = TPick::None;
    std::string requester;
    std::int64_t at = 0;
    std::uint64_t connection = 0;
  };
  // Takes the line Peek() gives out of the queue.
  std::optional<TOutgoing> Take();
  // The same into out, whose requester keeps its room; false when none may leave.
  bool Take(TOutgoing &out);
  // The socket did not take it: back to the head of its lane, unless it
  // belonged to a connection that is gone since.
  void PutBack(TOutgoing out);

  // Room to build a line in before it is queued: the last sent line's,
  // handed back through Recycle, so a line in and a line out allocate
  // nothing. Empty when there is none.
  std::string LineRoom() { return std::exchange(spareLine_, std::string()); }
  // A sent line, any secret in it wiped already: its room serves the next.
  void Recycle(std::string line);

  // Counts of lines dropped since the last call, for the log.
  std::size_t TakeExpired() { return std::exchange(expired_, 0); }
  std::size_t TakeOverflow() { return std::exchange(overflow_, 0); }
  std::size_t TakeFull() { return std::exchange(full_, 0); }
  std::size_t TakeExitDropped() { return std::exchange(exitDropped_, 0); }

  // Called whenever a line is queued; the pacing arms itself here. It must
  // not send: the caller is still in the middle of queueing.
  std::function<void()> OnQueued;

  // A plain-list view for tests and `try`: every waiting line in the order
  // it would leave once registered.
  std::vector<std::string> Lines() const;
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string front() const;
  std::string back() const;
  void clear();

 private:
  struct TEntry {
    std::string line;
    std::int64_t at;
  };
  using TLane = std::deque<TEntry>;
  using TReplies = std::map<std::string, TLane, std::less<>>;

  static std::string Key(std::string_view requester);
  // The lane of a folded requester, given a turn when it had nothing waiting.
  TLane &LaneFor(std::string_view key);
  // An emptied lane goes, its node kept for the next requester.
  void Retire(TReplies::iterator lane);
  // Drops what waited too long from the fronts of the lanes the next line
  // comes from: each line is looked at once, not every lane at every tick.
  void ExpireFront(TLane &lane, std::int64_t oldest);
  TEntry *PickEntry();
  // requester, when given, receives the reply lane's requester.
  void PopPicked(std::string *requester = nullptr);
  void Added();
  // Every line of a lane goes, any password in it wiped first.
  void Discard(TLane &lane);
  void DropReplies(std::size_t &count);
  void Drained();
  bool Gate() const { return link_ == TLink::Registered || exiting_; }

  std::function<std::int64_t()> now_;
  TLane pong_, registration_, protocol_, quit_;
  TReplies replies_;
  // A lane's node (key and blocks) that emptied, reused by the next lane
  // opened: most lines are a lone answer to whoever asked last.
  TReplies::node_type spare_;
  std::string spareLine_;
  // Requesters with lines waiting, whose turn is next first.
  std::deque<TReplies::iterator> turns_;
  std::map<std::string, std::int64_t, std::less<>> toldAt_;
  // The same tellings, oldest first, so forgetting them costs no search.
  std::deque<std::pair<std::int64_t, std::string>> toldOrder_;
  TLink link_ = TLink::Down;
  bool exiting_ = false;
  bool inLine_ = false;
  // Folded already.
  std::string requester_;
  std::size_t allowance_ = 0;
  std::size_t expired_ = 0, overflow_ = 0, full_ = 0, exitDropped_ = 0;
  std::size_t exitReplies_ = 0;
  std::size_t size_ = 0, highWater_ = 0;
  // Counts the connections, so a line put back knows whether its own is gone.
  std::uint64_t connection_ = 0;
  TPick picked_ = TPick::None;
};

}  // namespace tumbler
