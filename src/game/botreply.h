#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tumbler {

// One answer of the dispatcher, in the order it must go out: a line to say,
// or a stored key to recite.
struct TBotReply {
  enum class Kind { Say, StoredKey };
  Kind kind;
  std::string text;  // the line, or the key name

  bool operator==(const TBotReply &) const = default;
};

// The replies of a command, kept from command to command: Clear keeps the
// texts and their room, and the next command's replies are written over
// them instead of into new strings.
class TBotReplies {
 public:
  // A reply at the end, its text empty but with the room of an earlier one.
  TBotReply &Add(TBotReply::Kind kind) {
    if (size_ == items_.size()) items_.emplace_back();
    TBotReply &reply = items_[size_++];
    reply.kind = kind;
    reply.text.clear();
    return reply;
  }
  void Clear() { size_ = 0; }
  std::span<const TBotReply> Replies() const { return {items_.data(), size_}; }
  // The replies, moved out.
  std::vector<TBotReply> Take() && {
    items_.resize(size_);
    return std::move(items_);
  }

 private:
  std::vector<TBotReply> items_;
  std::size_t size_ = 0;
};

}  // namespace tumbler
