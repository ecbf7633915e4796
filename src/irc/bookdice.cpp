/*
 * Draws each die from HMAC blocks keyed by the seed, taking four bytes per word and making a new
 * block whenever the current one is used up.
 */
#include "irc/bookdice.h"

#include <array>
#include <charconv>

namespace tumbler {

std::uint32_t TBookDice::NextWord() {
  if (read_ == bytes_.size()) {
    // "n:j", at most twenty digits each.
    std::array<char, 41> text;
    // n_ fills at most the first 20 chars, then ':' and the block number, so 41 chars always fit.
    char *end = std::to_chars(text.data(), text.data() + 20, n_).ptr;
    *end++ = ':';
    end = std::to_chars(end, text.data() + text.size(), block_++).ptr;
    bytes_ = key_->Mac(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
    read_ = 0;
  }
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | bytes_[read_++];
  return word;
}

std::uint32_t TBookDice::Roll(std::uint32_t sides) {
  // Zero sides acts as one side.
  if (sides == 0) sides = 1;
  const std::uint64_t bound = Bound(sides);
  for (;;) {
    const std::uint32_t word = NextWord();
    // For 6 sides the bound is 4294967296 - 4 = 4294967292. Word 10 gives 10 % 6 + 1 = 5, and the
    // four top words are redrawn.
    if (word < bound) {
      const std::uint32_t face = word % sides + 1;
      drawn_.push_back({sides, face});
      return face;
    }
  }
}

}  // namespace tumbler
