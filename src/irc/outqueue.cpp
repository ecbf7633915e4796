#include "irc/outqueue.h"

#include <algorithm>
#include <chrono>
#include <string_view>

namespace tumbler {

namespace {

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The command word and the word after it (a JOIN's channel).
std::pair<std::string, std::string> FirstWords(std::string_view line) {
  const auto space = line.find(' ');
  const std::string_view command = line.substr(0, space);
  std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
  rest = rest.substr(0, rest.find(' '));
  return {Folded(command), Folded(rest)};
}

// A CR or LF would end the line early and start a second command under
// whatever text follows; a NUL ends it for many servers.
void StripLineBreaks(std::string &line) {
  std::erase_if(line, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

TQueue::TQueue()
    : now_([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
      }) {}

std::string TQueue::Key(const std::string &requester) { return Folded(requester); }

bool TQueue::push_back(std::string line) {
  StripLineBreaks(line);
  const auto [command, first] = FirstWords(line);
  const std::int64_t at = now_();
  if (command == "pong") {
    pong_.push_back({std::move(line), at});
    return true;
  }
  if (command == "pass" || command == "user" || command == "cap" || command == "authenticate") {
    registration_.push_back({std::move(line), at});
    return true;
  }
  if (command == "join") {
    // A JOIN queued while down would only pile up ahead of the next
    // registration; and one waiting JOIN per channel is all it takes.
    if (link_ == TLink::Down && !exiting_) return false;
    const bool waiting = std::any_of(protocol_.begin(), protocol_.end(), [&first = first](const TEntry &e) {
      const auto words = FirstWords(e.line);
      return words.first == "join" && words.second == first;
    });
    if (waiting) return false;
  }
  if (inLine_) {
    if (allowance_ == 0) {
      ++overflow_;
      return false;
    }
    --allowance_;
  }
  if (command == "nick" || command == "join" || command == "part" || command == "ping") {
    protocol_.push_back({std::move(line), at});
  } else if (command == "quit") {
    quit_.push_back({std::move(line), at});
  } else {
    const std::string key = Key(requester_);
    TLane &lane = replies_[key];
    if (lane.empty()) turns_.push_back(key);
    lane.push_back({std::move(line), at});
  }
  return true;
}

void TQueue::QueueRegistration(std::string line) {
  StripLineBreaks(line);
  registration_.push_back({std::move(line), now_()});
}

bool TQueue::RegistrationWaiting(std::string_view command) const {
  return std::any_of(registration_.begin(), registration_.end(), [command](const TEntry &e) {
    return e.line.size() > command.size() && e.line.compare(0, command.size(), command) == 0 &&
           e.line[command.size()] == ' ';
  });
}

void TQueue::ConnectionOpened() {
  pong_.clear();
  registration_.clear();
  link_ = TLink::Registering;
  picked_ = TPick::None;
}

void TQueue::Welcomed() { link_ = TLink::Registered; }

void TQueue::ConnectionLost() {
  pong_.clear();
  registration_.clear();
  link_ = TLink::Down;
  picked_ = TPick::None;
}

TQueue::TReceivedLine::TReceivedLine(TQueue &queue, std::string requester)
    : queue_(queue), inLine_(queue.inLine_), requester_(std::move(queue.requester_)),
      allowance_(queue.allowance_) {
  queue_.inLine_ = true;
  queue_.requester_ = std::move(requester);
  queue_.allowance_ = kLinesPerReceivedLine;
}

TQueue::TReceivedLine::~TReceivedLine() {
  queue_.inLine_ = inLine_;
  queue_.requester_ = std::move(requester_);
  queue_.allowance_ = allowance_;
}

std::size_t TQueue::Waiting(const std::string &requester) const {
  const auto it = replies_.find(Key(requester));
  return it == replies_.end() ? 0 : it->second.size();
}

bool TQueue::ShouldTellRefused(const std::string &requester) {
  const std::int64_t now = now_();
  std::erase_if(toldAt_, [&](const auto &entry) { return now - entry.second >= kRefusalNoticeMs; });
  return toldAt_.emplace(Key(requester), now).second;
}

void TQueue::PushFrontFor(const std::string &requester, std::string line) {
  StripLineBreaks(line);
  const std::string key = Key(requester);
  TLane &lane = replies_[key];
  if (lane.empty()) turns_.push_back(key);
  lane.push_front({std::move(line), now_()});
}

void TQueue::Expire() {
  const std::int64_t oldest = now_() - kMaxWaitMs;
  const auto drop = [&](TLane &lane) {
    while (!lane.empty() && lane.front().at < oldest) {
      lane.pop_front();
      ++expired_;
    }
  };
  drop(protocol_);
  drop(quit_);
  for (auto it = turns_.begin(); it != turns_.end();) {
    TLane &lane = replies_[*it];
    drop(lane);
    if (lane.empty()) {
      replies_.erase(*it);
      it = turns_.erase(it);
    } else {
      ++it;
    }
  }
}

const std::string *TQueue::Peek() {
  Expire();
  picked_ = TPick::None;
  if (!pong_.empty()) {
    picked_ = TPick::Pong;
    return &pong_.front().line;
  }
  if (!registration_.empty()) {
    picked_ = TPick::Registration;
    return &registration_.front().line;
  }
  if (!Gate()) return nullptr;
  if (!protocol_.empty()) {
    picked_ = TPick::Protocol;
    return &protocol_.front().line;
  }
  if (!quit_.empty() && !exiting_) {
    picked_ = TPick::Quit;
    return &quit_.front().line;
  }
  if (!turns_.empty()) {
    picked_ = TPick::Reply;
    return &replies_[turns_.front()].front().line;
  }
  if (!quit_.empty()) {
    picked_ = TPick::Quit;
    return &quit_.front().line;
  }
  return nullptr;
}

void TQueue::Pop() {
  if (picked_ == TPick::None && !Peek()) return;
  switch (std::exchange(picked_, TPick::None)) {
    case TPick::None:
      break;
    case TPick::Pong:
      pong_.pop_front();
      break;
    case TPick::Registration:
      registration_.pop_front();
      break;
    case TPick::Protocol:
      protocol_.pop_front();
      break;
    case TPick::Quit:
      quit_.pop_front();
      break;
    case TPick::Reply: {
      const std::string key = std::move(turns_.front());
      turns_.pop_front();
      TLane &lane = replies_[key];
      lane.pop_front();
      if (lane.empty())
        replies_.erase(key);
      else
        turns_.push_back(key);
      break;
    }
  }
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
  for (const std::string &key : turns_) lanes.emplace_back(&replies_.at(key), 0);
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

std::size_t TQueue::size() const {
  std::size_t n = pong_.size() + registration_.size() + protocol_.size() + quit_.size();
  for (const auto &[key, lane] : replies_) n += lane.size();
  return n;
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
  pong_.clear();
  registration_.clear();
  protocol_.clear();
  quit_.clear();
  replies_.clear();
  turns_.clear();
  picked_ = TPick::None;
}

}  // namespace tumbler
