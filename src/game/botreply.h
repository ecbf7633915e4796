#pragma once

#include <string>

namespace tumbler {

// One answer of the dispatcher, in the order it must go out: a line to say,
// or a stored key to recite.
struct TBotReply {
  enum class Kind { Say, StoredKey };
  Kind kind;
  std::string text;  // the line, or the key name

  bool operator==(const TBotReply &) const = default;
};

}  // namespace tumbler
