#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "irc/dicesource.h"
#include "irc/sha256.h"

namespace tumbler {

// One die as a book records it.
struct TDie {
  std::uint32_t sides = 0;
  std::uint32_t face = 0;  // 1..sides

  bool operator==(const TDie &) const = default;
};

// The dice of command n of a book: the bytes of HMAC-SHA256(seed, "n:0"),
// HMAC-SHA256(seed, "n:1") … one after the other, read as 32-bit big-endian
// words. A die of s sides takes the next word below 2^32 - (2^32 mod s) and
// shows word mod s + 1; words from that bound up would favour low faces and
// are skipped. Every die drawn is kept, in order.
class TBookDice : public TDiceSource {
 public:
  TBookDice(std::string_view seed, std::uint64_t n)
      : TBookDice(std::make_shared<const THmacKey>(seed), n) {}
  // A book that rolls many commands keeps its seed's key made up once, and
  // may hand in the room of an earlier command's dice (room is emptied).
  TBookDice(std::shared_ptr<const THmacKey> key, std::uint64_t n, std::vector<TDie> room = {})
      : key_(std::move(key)), n_(n), drawn_(std::move(room)) {
    drawn_.clear();
    if (drawn_.capacity() == 0) drawn_.reserve(8);  // most commands roll fewer: one allocation
  }

  std::uint32_t Draw(std::uint32_t n) override { return Roll(n) - 1; }
  // One die of s sides (s at least 1), 1..s.
  std::uint32_t Roll(std::uint32_t sides);

  const std::vector<TDie> &Drawn() const { return drawn_; }
  // The dice drawn, moved out: for their room once they are written down.
  std::vector<TDie> TakeDrawn() { return std::move(drawn_); }

  // The bound below which a word is taken for a die of s sides.
  static constexpr std::uint64_t Bound(std::uint32_t sides) {
    constexpr std::uint64_t kWords = std::uint64_t{1} << 32;
    return kWords - kWords % sides;
  }

 private:
  std::uint32_t NextWord();

  std::shared_ptr<const THmacKey> key_;
  std::uint64_t n_;
  std::uint64_t block_ = 0;           // j of the next HMAC block
  TDigest bytes_{};                   // the current block
  std::size_t read_ = bytes_.size();  // its bytes used up
  std::vector<TDie> drawn_;
};

}  // namespace tumbler
