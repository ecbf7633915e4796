#include "irc/outqueue.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "irc/sender.h"

namespace tumbler {

namespace {

char FoldedChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasUpper(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Equal once both are folded.
bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldedChar(a[i]) != FoldedChar(b[i])) return false;
  return true;
}

// The command word and the word after it (a JOIN's channel), as they stand.
struct TFirstWords {
  std::string_view command, next;
};
TFirstWords FirstWords(std::string_view line) {
  const auto space = line.find(' ');
  const std::string_view command = line.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  return {command, rest.substr(0, rest.find(' '))};
}

// A CR or LF would end the line early and start a second command under
// whatever text follows; a NUL ends it for many servers.
void StripLineBreaks(std::string &line) {
  const auto has = [&line](char c) { return line.find(c) != std::string::npos; };
  if (!has('\r') && !has('\n') && !has('\0')) return;
  std::erase_if(line, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Where a requester's lane is kept: requesters mostly come folded already,
// and need no copy to be looked up.
std::string_view KeyOf(std::string_view requester, std::string &room) {
  if (!HasUpper(requester)) return requester;
  room = LowerAscii(requester);
  return room;
}

// Registration lines may carry a password (PASS, AUTHENTICATE): none is
// left behind in freed memory.
void Wipe(std::string &line) {
  if (!line.empty()) explicit_bzero(line.data(), line.size());
  line.clear();
}

// At most this many requesters are remembered as told at once: a flood of
// new nicks must not grow the list without end.
constexpr std::size_t kToldLimit = 1000;

// Twice the longest line the protocol allows.
constexpr std::size_t kMaxRoom = 1024;

}  // namespace

TQueue::TQueue()
    : now_([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

std::string TQueue::Key(std::string_view requester) { return LowerAscii(requester); }

TQueue::TLane &TQueue::LaneFor(std::string_view key) {
  auto it = replies_.find(key);
  if (it == replies_.end()) {
    if (spare_) {
      spare_.key().assign(key);
      it = replies_.insert(std::move(spare_)).position;
    } else {
      it = replies_.try_emplace(std::string(key)).first;
    }
  }
  if (it->second.empty()) turns_.push_back(it);
  return it->second;
}

void TQueue::Retire(TReplies::iterator lane) { spare_ = replies_.extract(lane); }

void TQueue::Added() {
  ++size_;
  highWater_ = std::max(highWater_, size_);
  if (OnQueued) OnQueued();
}

bool TQueue::push_back(std::string line) {
  StripLineBreaks(line);
  const std::string_view command = std::string_view(line).substr(0, line.find(' '));
  const std::int64_t at = now_();
  // The words point into line: every branch is chosen before line moves.
  if (SameFolded(command, "pong")) {
    // A server that pings faster than the bot may send needs one answer, the latest.
    if (pong_.size() >= kPongLimit) {
      pong_.pop_front();
      --size_;
    }
    pong_.push_back({std::move(line), at});
    Added();
    return true;
  }
  if (SameFolded(command, "pass") || SameFolded(command, "user") || SameFolded(command, "cap") ||
      SameFolded(command, "authenticate")) {
    registration_.push_back({std::move(line), at});
    Added();
    return true;
  }
  const bool join = SameFolded(command, "join");
  const bool quit = SameFolded(command, "quit");
  if (join) {
    // A JOIN queued while down would only pile up ahead of the next
    // registration; and one waiting JOIN per channel is all it takes.
    if (link_ == TLink::Down && !exiting_) return false;
    const std::string_view channel = FirstWords(line).next;
    const bool waiting = std::any_of(protocol_.begin(), protocol_.end(), [channel](const TEntry &e) {
      const TFirstWords other = FirstWords(e.line);
      return SameFolded(other.command, "join") && SameFolded(other.next, channel);
    });
    if (waiting) return false;
  }
  if (!quit && size_ >= kHardLimit) {
    ++full_;
    return false;
  }
  if (inLine_) {
    if (allowance_ == 0) {
      ++overflow_;
      return false;
    }
    --allowance_;
  }
  if (join || SameFolded(command, "nick") || SameFolded(command, "part") || SameFolded(command, "ping")) {
    protocol_.push_back({std::move(line), at});
  } else if (quit) {
    quit_.push_back({std::move(line), at});
  } else {
    LaneFor(requester_).push_back({std::move(line), at});
  }
  Added();
  return true;
}

void TQueue::Recycle(std::string line) {
  // The room of an outsized raw line is not kept for good.
  if (line.capacity() > kMaxRoom) return;
  line.clear();
  spareLine_ = std::move(line);
}

void TQueue::QueueRegistration(std::string line) {
  StripLineBreaks(line);
  registration_.push_back({std::move(line), now_()});
  Added();
}

void TQueue::Discard(TLane &lane) {
  for (TEntry &e : lane) Wipe(e.line);
  size_ -= lane.size();
  TLane().swap(lane);
}

bool TQueue::RegistrationWaiting(std::string_view command) const {
  return std::any_of(registration_.begin(), registration_.end(), [command](const TEntry &e) {
    return e.line.size() > command.size() && e.line.compare(0, command.size(), command) == 0 &&
           e.line[command.size()] == ' ';
  });
}

void TQueue::ConnectionOpened() {
  Discard(pong_);
  Discard(registration_);
  ++connection_;
  link_ = TLink::Registering;
  picked_ = TPick::None;
  Drained();
}

void TQueue::Welcomed() { link_ = TLink::Registered; }

void TQueue::ConnectionLost() {
  Discard(pong_);
  Discard(registration_);
  ++connection_;
  link_ = TLink::Down;
  picked_ = TPick::None;
  Drained();
}

// Outside any received line the requester is the bot (empty), and its
// string's room serves line after line.
TQueue::TReceivedLine::TReceivedLine(TQueue &queue, std::string_view requester)
    : queue_(queue), inLine_(queue.inLine_), allowance_(queue.allowance_) {
  if (inLine_) requester_ = std::move(queue.requester_);
  queue_.inLine_ = true;
  queue_.requester_.assign(requester);
  LowerAsciiInPlace(queue_.requester_);
  queue_.allowance_ = kLinesPerReceivedLine;
}

TQueue::TReceivedLine::~TReceivedLine() {
  queue_.inLine_ = inLine_;
  if (inLine_)
    queue_.requester_ = std::move(requester_);
  else
    queue_.requester_.clear();
  queue_.allowance_ = allowance_;
}

std::size_t TQueue::Waiting(std::string_view requester) const {
  std::string room;
  const auto it = replies_.find(KeyOf(requester, room));
  return it == replies_.end() ? 0 : it->second.size();
}

bool TQueue::Full(std::string_view requester) const {
  return size_ >= kTotalLimit || Waiting(requester) >= kRequesterLimit;
}

bool TQueue::LineRequesterFull() const {
  if (size_ >= kTotalLimit) return true;
  const auto it = replies_.find(requester_);
  return it != replies_.end() && it->second.size() >= kRequesterLimit;
}

bool TQueue::ShouldTellRefused(std::string_view requester) {
  const std::int64_t now = now_();
  while (!toldOrder_.empty() && now - toldOrder_.front().first >= kRefusalNoticeMs) {
    toldAt_.erase(toldOrder_.front().second);
    toldOrder_.pop_front();
  }
  if (toldAt_.size() >= kToldLimit) return false;
  const auto [it, fresh] = toldAt_.emplace(Key(requester), now);
  if (fresh) toldOrder_.emplace_back(now, it->first);
  return fresh;
}

void TQueue::PushFrontFor(std::string_view requester, std::string line) {
  if (size_ >= kHardLimit) {
    ++full_;
    return;
  }
  StripLineBreaks(line);
  std::string room;
  LaneFor(KeyOf(requester, room)).push_front({std::move(line), now_()});
  Added();
}

void TQueue::ExpireFront(TLane &lane, std::int64_t oldest) {
  while (!lane.empty() && lane.front().at < oldest) {
    lane.pop_front();
    --size_;
    ++expired_;
  }
}

void TQueue::DropReplies(std::size_t &count) {
  for (auto &[key, lane] : replies_) {
    count += lane.size();
    size_ -= lane.size();
  }
  replies_.clear();
  turns_.clear();
}

TQueue::TEntry *TQueue::PickEntry() {
  picked_ = TPick::None;
  // Nothing waits anywhere: no lane to look at, nothing to expire.
  if (size_ == 0) return nullptr;
  if (!pong_.empty()) {
    picked_ = TPick::Pong;
    return &pong_.front();
  }
  if (!registration_.empty()) {
    picked_ = TPick::Registration;
    return &registration_.front();
  }
  if (!Gate()) return nullptr;
  const std::int64_t oldest = now_() - kMaxWaitMs;
  ExpireFront(protocol_, oldest);
  if (!protocol_.empty()) {
    picked_ = TPick::Protocol;
    return &protocol_.front();
  }
  ExpireFront(quit_, oldest);
  if (!quit_.empty() && !exiting_) {
    picked_ = TPick::Quit;
    return &quit_.front();
  }
  // Leaving: a few answers still go, the rest would only delay the QUIT.
  if (exiting_ && exitReplies_ >= kExitReplies) DropReplies(exitDropped_);
  while (!turns_.empty()) {
    const auto it = turns_.front();
    ExpireFront(it->second, oldest);
    if (!it->second.empty()) {
      picked_ = TPick::Reply;
      return &it->second.front();
    }
    turns_.pop_front();
    Retire(it);
  }
  if (!quit_.empty()) {
    picked_ = TPick::Quit;
    return &quit_.front();
  }
  return nullptr;
}

const std::string *TQueue::Peek() {
  const TEntry *e = PickEntry();
  return e ? &e->line : nullptr;
}

void TQueue::PopPicked(std::string *requester) {
  switch (std::exchange(picked_, TPick::None)) {
    case TPick::None:
      return;
    case TPick::Pong:
      pong_.pop_front();
      break;
    case TPick::Registration:
      Wipe(registration_.front().line);
      registration_.pop_front();
      break;
    case TPick::Protocol:
      protocol_.pop_front();
      break;
    case TPick::Quit:
      quit_.pop_front();
      break;
    case TPick::Reply: {
      const auto it = turns_.front();
      turns_.pop_front();
      it->second.pop_front();
      if (requester) *requester = it->first;
      if (it->second.empty())
        Retire(it);
      else
        turns_.push_back(it);
      if (exiting_) ++exitReplies_;
      break;
    }
  }
  --size_;
  Drained();
}

void TQueue::Pop() {
  if (picked_ == TPick::None && !Peek()) return;
  PopPicked();
}

std::optional<TQueue::TOutgoing> TQueue::Take() {
  TOutgoing out;
  if (!Take(out)) return std::nullopt;
  return out;
}

bool TQueue::Take(TOutgoing &out) {
  TEntry *e = PickEntry();
  if (!e) return false;
  out.lane = picked_;
  out.at = e->at;
  out.connection = connection_;
  out.requester.clear();
  // A registration line is copied, so the one left behind can be wiped;
  // the others move, as they are popped at once.
  if (picked_ == TPick::Registration)
    out.line = e->line;
  else
    out.line = std::move(e->line);
  PopPicked(&out.requester);
  return true;
}

void TQueue::PutBack(TOutgoing out) {
  TEntry entry{std::move(out.line), out.at};
  switch (out.lane) {
    case TPick::None:
      return;
    case TPick::Pong:
    case TPick::Registration:
      if (out.connection != connection_) {
        Wipe(entry.line);
        return;
      }
      (out.lane == TPick::Pong ? pong_ : registration_).push_front(std::move(entry));
      break;
    case TPick::Protocol:
      protocol_.push_front(std::move(entry));
      break;
    case TPick::Quit:
      quit_.push_front(std::move(entry));
      break;
    case TPick::Reply: {
      const auto lane = replies_.try_emplace(std::move(out.requester)).first;
      lane->second.push_front(std::move(entry));
      // Its turn comes first again, as if it had never left.
      if (const auto t = std::find(turns_.rbegin(), turns_.rend(), lane); t != turns_.rend())
        turns_.erase(std::next(t).base());
      turns_.push_front(lane);
      if (exiting_ && exitReplies_ > 0) --exitReplies_;
      break;
    }
  }
  ++size_;
  highWater_ = std::max(highWater_, size_);
}

// An emptied queue gives its memory back: after a flood the lanes' blocks
// would otherwise stay for good.
void TQueue::Drained() {
  if (size_ != 0 || !replies_.empty() || !turns_.empty()) return;
  if (highWater_ > 1) {
    TLane().swap(pong_);
    TLane().swap(registration_);
    TLane().swap(protocol_);
    TLane().swap(quit_);
    std::deque<TReplies::iterator>().swap(turns_);
    spare_ = {};
  }
  highWater_ = 0;
}

std::vector<std::string> TQueue::Lines() const {
  std::vector<std::string> lines;
  const auto all = [&](const TLane &lane) {
    for (const TEntry &e : lane) lines.push_back(e.line);
  };
  all(pong_);
  all(registration_);
  all(protocol_);
  if (!exiting_) all(quit_);
  // The turns as the sender will take them.
  std::vector<std::pair<const TLane *, std::size_t>> lanes;
  for (const auto &lane : turns_) lanes.emplace_back(&lane->second, 0);
  for (bool more = true; more;) {
    more = false;
    for (auto &[lane, next] : lanes) {
      if (next < lane->size()) {
        lines.push_back((*lane)[next++].line);
        more = true;
      }
    }
  }
  if (exiting_) all(quit_);
  return lines;
}

std::string TQueue::front() const {
  const auto lines = Lines();
  return lines.empty() ? std::string() : lines.front();
}

std::string TQueue::back() const {
  const auto lines = Lines();
  return lines.empty() ? std::string() : lines.back();
}

void TQueue::clear() {
  Discard(pong_);
  Discard(registration_);
  Discard(protocol_);
  Discard(quit_);
  for (auto &[key, lane] : replies_) Discard(lane);
  replies_.clear();
  turns_.clear();
  size_ = 0;
  picked_ = TPick::None;
  Drained();
}

}  // namespace tumbler
