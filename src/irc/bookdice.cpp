#include "irc/bookdice.h"


namespace tumbler {

std::uint64_t TBookDice::Bound(std::uint32_t sides) {
  constexpr std::uint64_t kWords = std::uint64_t{1} << 32;
  return kWords - kWords % sides;
}

std::uint32_t TBookDice::NextWord() {
  if (bytes_.size() < 4) {
    const TDigest block = key_->Mac(std::to_string(n_) + ":" + std::to_string(block_++));
    bytes_.assign(reinterpret_cast<const char *>(block.data()), block.size());
  }
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word = word << 8 | static_cast<unsigned char>(bytes_[i]);
  bytes_.erase(0, 4);
  return word;
}

std::uint32_t TBookDice::Roll(std::uint32_t sides) {
  if (sides == 0) sides = 1;
  const std::uint64_t bound = Bound(sides);
  for (;;) {
    const std::uint32_t word = NextWord();
    if (word < bound) {
      const std::uint32_t face = word % sides + 1;
      drawn_.push_back({sides, face});
      return face;
    }
  }
}

std::uint32_t TBookDice::Draw(std::uint32_t n) { return Roll(n) - 1; }

}  // namespace tumbler
